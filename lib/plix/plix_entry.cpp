/*
 * Serves plix_call on both sides of a core call: output buffers are grown and emptied before the
 * body runs, then copied to the caller afterwards. Handle checks go through one validator pointer
 * shared by every call.
 */
#include "lib/plix/plix_entry.h"

namespace {
plix_validator validator = nullptr;
}

plix_validator plix_set_validator(plix_validator v)
{
    const plix_validator old = validator;
    validator = v;
    return old;
}

void plix_check(int kind, int handle)
{
    if (validator != nullptr)
        validator(kind, handle);
}

void plix_prepare_outs(std::initializer_list<plix_out> outs)
{
    for (const plix_out& o : outs) {
        const long width = o.maxch > 0 ? o.maxch : 0;
        const long count = o.count > 0 ? o.count : 0;
        if (o.strs == nullptr) {
            CH2I_chk_buffer(o.index, width);
            CH2I_buffer[o.index][0] = 0;
        } else {
            // Strings lie end to end, each with its own terminator: width 8 and count 3 request 27
            // elements, with strings starting at 0, 9 and 18.
            CH2I_chk_buffer(o.index, (width + 1) * count);
            // A failed call hands back empty strings, not an earlier call's text.
            for (long i = 0; i < count; ++i)
                CH2I_buffer[o.index][i * (width + 1)] = 0;
        }
    }
}

void plix_copy_outs(std::initializer_list<plix_out> outs)
{
    for (const plix_out& o : outs) {
        if (o.strs == nullptr)
            iraf2char(o.str, o.maxch, o.index);
        else
            iraf2twodchar(o.strs, o.maxch, o.count, o.index);
    }
}
