// Splitting a table name into its root (the file name with the bracket groups
// that are not selectors) and its row and column selector texts.
#pragma once

#include "lib/tbtables/tbdesc.h"

// name in; root, rowsel and colsel out, each at most maxch characters; a
// part that does not fit is refused with TERR_GENERAL, never cut.
void rdselect(const XCHAR* name, XCHAR* root, XCHAR* rowsel, XCHAR* colsel, int maxch);
// 1 when a bracket group starts at name[position - 1] (position is 1-based
// and is moved past the group), with the group's content in text (at most
// maxch characters; a longer group is refused); else 0.
int nextbk(const XCHAR* name, int& position, XCHAR* text, int maxch);
