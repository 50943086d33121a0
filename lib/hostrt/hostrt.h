// The host run-time layer: everything at once.
#pragma once

#include "lib/hostrt/hrt_bytes.h"
#include "lib/hostrt/hrt_char.h"
#include "lib/hostrt/hrt_env.h"
#include "lib/hostrt/hrt_error.h"
#include "lib/hostrt/hrt_except.h"
#include "lib/hostrt/hrt_file.h"
#include "lib/hostrt/hrt_format.h"
#include "lib/hostrt/hrt_indef.h"
#include "lib/hostrt/hrt_scan.h"
#include "lib/hostrt/hrt_start.h"
