// Entry points of the table library: cells and header parameters.
#include "lib/plix/plix_entry.h"
#include "lib/plix/tbtables_c.h"
#include "lib/tbtables/tbtables.h"

// The readers of single Bool and number cells hand the core *buffer, so buffer must point to a
// real variable; null is not tested for.
void c_tbegtb(IRAFPointer tp, IRAFPointer cp, int row, Bool* buffer) {
    plix_call({}, [&] { tbegtb(tp, cp, row, *buffer); });
}
void c_tbegtd(IRAFPointer tp, IRAFPointer cp, int row, double* buffer) {
    plix_call({}, [&] { tbegtd(tp, cp, row, *buffer); });
}
void c_tbegtr(IRAFPointer tp, IRAFPointer cp, int row, float* buffer) {
    plix_call({}, [&] { tbegtr(tp, cp, row, *buffer); });
}
void c_tbegti(IRAFPointer tp, IRAFPointer cp, int row, int* buffer) {
    plix_call({}, [&] { tbegti(tp, cp, row, *buffer); });
}
void c_tbegts(IRAFPointer tp, IRAFPointer cp, int row, short* buffer) {
    plix_call({}, [&] { tbegts(tp, cp, row, *buffer); });
}
// The core writes 16-bit characters into conversion buffer 1 and never sees the caller's pointer;
// the plix_outstr entry ties that buffer to the caller's string, which needs maxch + 1 bytes.
void c_tbegtt(IRAFPointer tp, IRAFPointer cp, int row, char* buffer, int maxch) {
    plix_call({plix_outstr(1, buffer, maxch)}, [&] { tbegtt(tp, cp, row, CH2I_buffer[1], maxch); });
}

// The Bool is handed on as given, not reduced to 0 or 1 first.
void c_tbeptb(IRAFPointer tp, IRAFPointer cp, int row, Bool buffer) {
    plix_call({}, [&] { tbeptb(tp, cp, row, buffer); });
}
void c_tbeptd(IRAFPointer tp, IRAFPointer cp, int row, double buffer) {
    plix_call({}, [&] { tbeptd(tp, cp, row, buffer); });
}
void c_tbeptr(IRAFPointer tp, IRAFPointer cp, int row, float buffer) {
    plix_call({}, [&] { tbeptr(tp, cp, row, buffer); });
}
void c_tbepti(IRAFPointer tp, IRAFPointer cp, int row, int buffer) {
    plix_call({}, [&] { tbepti(tp, cp, row, buffer); });
}
void c_tbepts(IRAFPointer tp, IRAFPointer cp, int row, short buffer) {
    plix_call({}, [&] { tbepts(tp, cp, row, buffer); });
}
// No length is given: the text runs to its 0 byte and goes on uncut, with the buffer grown to fit.
// Null is passed on as an empty text.
void c_tbeptt(IRAFPointer tp, IRAFPointer cp, int row, const char* buffer) {
    plix_call({}, [&] { tbeptt(tp, cp, row, char2iraf(buffer, 1)); });
}

// The header getters return the value itself, so the result alone does not tell a failure from a
// stored value; a caller has to ask c_iraferr().
Bool c_tbhgtb(IRAFPointer tp, const char* keyword) {
    return plix_call({}, [&] { return tbhgtb(tp, char2iraf(keyword, 1)); });
}
double c_tbhgtd(IRAFPointer tp, const char* keyword) {
    return plix_call({}, [&] { return tbhgtd(tp, char2iraf(keyword, 1)); });
}
int c_tbhgti(IRAFPointer tp, const char* keyword) {
    return plix_call({}, [&] { return tbhgti(tp, char2iraf(keyword, 1)); });
}
float c_tbhgtr(IRAFPointer tp, const char* keyword) {
    return plix_call({}, [&] { return tbhgtr(tp, char2iraf(keyword, 1)); });
}
// The keyword is read from buffer 1 while the core fills buffer 2, so the two never share storage.
// Giving both the same index would let the result overwrite the keyword.
void c_tbhgtt(IRAFPointer tp, const char* keyword, char* text, int maxch) {
    plix_call({plix_outstr(2, text, maxch)}, [&] { tbhgtt(tp, char2iraf(keyword, 1), CH2I_buffer[2], maxch); });
}
void c_tbhgcm(IRAFPointer tp, const char* keyword, char* comment, int maxch) {
    plix_call({plix_outstr(2, comment, maxch)}, [&] { tbhgcm(tp, char2iraf(keyword, 1), CH2I_buffer[2], maxch); });
}

void c_tbhadb(IRAFPointer tp, const char* keyword, Bool value) {
    plix_call({}, [&] { tbhadb(tp, char2iraf(keyword, 1), value); });
}
void c_tbhadd(IRAFPointer tp, const char* keyword, double value) {
    plix_call({}, [&] { tbhadd(tp, char2iraf(keyword, 1), value); });
}
void c_tbhadi(IRAFPointer tp, const char* keyword, int value) {
    plix_call({}, [&] { tbhadi(tp, char2iraf(keyword, 1), value); });
}
void c_tbhadr(IRAFPointer tp, const char* keyword, float value) {
    plix_call({}, [&] { tbhadr(tp, char2iraf(keyword, 1), value); });
}
// k stays valid across the second conversion only because that one goes to buffer 2; using buffer
// 1 twice would leave both arguments naming the text.
void c_tbhadt(IRAFPointer tp, const char* keyword, const char* text) {
    plix_call({}, [&] {
        const hchar* k = char2iraf(keyword, 1);
        tbhadt(tp, k, char2iraf(text, 2));
    });
}
void c_tbhptb(IRAFPointer tp, const char* keyword, Bool value) {
    plix_call({}, [&] { tbhptb(tp, char2iraf(keyword, 1), value); });
}
void c_tbhptd(IRAFPointer tp, const char* keyword, double value) {
    plix_call({}, [&] { tbhptd(tp, char2iraf(keyword, 1), value); });
}
void c_tbhpti(IRAFPointer tp, const char* keyword, int value) {
    plix_call({}, [&] { tbhpti(tp, char2iraf(keyword, 1), value); });
}
void c_tbhptr(IRAFPointer tp, const char* keyword, float value) {
    plix_call({}, [&] { tbhptr(tp, char2iraf(keyword, 1), value); });
}
// Two input strings again, so the keyword and the text keep to separate buffers, as in c_tbhadt.
void c_tbhptt(IRAFPointer tp, const char* keyword, const char* text) {
    plix_call({}, [&] {
        const hchar* k = char2iraf(keyword, 1);
        tbhptt(tp, k, char2iraf(text, 2));
    });
}
// The comment takes buffer 2 for the same reason: k still points into buffer 1 when the core runs.
void c_tbhpcm(IRAFPointer tp, const char* keyword, const char* comment) {
    plix_call({}, [&] {
        const hchar* k = char2iraf(keyword, 1);
        tbhpcm(tp, k, char2iraf(comment, 2));
    });
}
// Only handles pass through, the input table first and the output table second; this wrapper
// converts nothing.
void c_tbhcal(IRAFPointer itp, IRAFPointer otp) {
    plix_call({}, [&] { tbhcal(itp, otp); });
}
// The limits are fixed at 8 characters for keyword and 80 for str, so the caller's strings need 9
// and 81 bytes: a keyword of 8 letters fills its string and the 0 byte takes the ninth place. As
// no string comes in, buffer 1 is free for a result. dtype must not be null.
void c_tbhgnp(IRAFPointer tp, int parnum, char* keyword, int* dtype, char* str) {
    plix_call({plix_outstr(1, keyword, 8), plix_outstr(2, str, 80)},
              [&] { tbhgnp(tp, parnum, CH2I_buffer[1], *dtype, CH2I_buffer[2]); });
}
