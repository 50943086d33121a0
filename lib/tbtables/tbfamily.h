// The routines of each caller type, gathered so that the core's column, row
// and array access are written once as templates over the caller's kind.
// Text (suffix t) has its own signatures and is served beside them. Text
// tables keep one conversion template per direction (text/text.h), so their
// members are instances of it.
#pragma once

#include "lib/tbtables/tbconv.h"
#include "lib/tbtables/tbformat.h"
#include "lib/tbtables/tbtables.h"
#include "lib/tbtables/colfile/access.h"
#include "lib/tbtables/text/text.h"

template <TbType T>
struct TbFam;

#define TB_FAMILY(K, L, VT)                                \
    template <>                                            \
    struct TbFam<K> {                                      \
        using V = VT;                                      \
        static constexpr auto xcg = tbxcg##L;              \
        static constexpr auto ycg = tbycg##L;              \
        static constexpr auto zcg = tbzcget<K>;            \
        static constexpr auto xcp = tbxcp##L;              \
        static constexpr auto ycp = tbycp##L;              \
        static constexpr auto zcp = tbzcput<K>;            \
        static constexpr auto xrg = tbxrg##L;              \
        static constexpr auto yrg = tbyrg##L;              \
        static constexpr auto xrp = tbxrp##L;              \
        static constexpr auto yrp = tbyrp##L;              \
        static constexpr auto zgt = tbzget<K>;             \
        static constexpr auto zpt = tbzput<K>;             \
        static constexpr auto fag = tbfag##L;              \
        static constexpr auto fap = tbfap##L;              \
        static constexpr auto xag = tbxag##L;              \
        static constexpr auto xap = tbxap##L;              \
        static constexpr auto egt = tbegt##L;              \
        static constexpr auto ept = tbept##L;              \
    }

TB_FAMILY(TB_DOUBLE, d, double);
TB_FAMILY(TB_REAL, r, float);
TB_FAMILY(TB_INT, i, int);
TB_FAMILY(TB_SHORT, s, short);
TB_FAMILY(TB_BOOL, b, int);

#undef TB_FAMILY

// Index of the text members in tables indexed by TbType.
constexpr int TB_TEXT_KIND = 5;

// "<prefix><letter>" names of a family, by TbType (index 5: text).
struct TbNames {
    const char* n[6];
};
