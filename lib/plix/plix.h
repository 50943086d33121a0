// The host binding layer: everything at once.
#pragma once

#include "lib/plix/plix_entry.h"
#include "lib/plix/plix_error.h"
#include "lib/plix/plix_init.h"
#include "lib/plix/plix_string.h"
