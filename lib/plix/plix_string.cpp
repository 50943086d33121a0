/*
 * Moves strings between the callers' 8-bit memory and 16-bit characters by way of one process-wide
 * set of buffers. The inward conversions size their buffer through CH2I_chk_buffer and then fill
 * it; the outward ones read a buffer as it stands and never grow it. Growing frees the old
 * storage, so a pointer into a buffer holds only until the next conversion or size request for
 * that index. A separate pair of functions maps character handles to addresses and back from one
 * fixed base.
 */
#include "lib/plix/plix_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "lib/hostrt/hrt_error.h"
#include "lib/plix/plix_error.h"

// Slot 0 points at iraf_errmsg, not at storage allocated here, so it must never reach the delete[]
// in CH2I_chk_buffer; check_index guards that by starting at 1.
hchar* CH2I_buffer[CH2I_NBUFFERS] = {iraf_errmsg, nullptr, nullptr, nullptr, nullptr};
size_t CH2I_buffersize[CH2I_NBUFFERS] = {plixmsglen + 1, 0, 0, 0, 0};

namespace {

// Largest request served: far beyond any table string, small enough that
// sizes never overflow.
constexpr long kMaxRequest = 1L << 40;

// The host memory's character array: handles count its characters from 1.
hchar memc_base[1];

void check_index(int index)
{
    if (index < 1 || index >= CH2I_NBUFFERS)
        hrt_errorf(HRT_ERR_INTERNAL, "bad conversion buffer %d", index);
}

}  // namespace

int CH2I_chk_buffer(int index, long n)
{
    check_index(index);
    if (n < 0)
        n = 0;
    if (n > kMaxRequest)
        hrt_error(HRT_ERR_NOMEM, "Out of memory");
    const size_t need = static_cast<size_t>(n) + 1;
    // The test is strict, which keeps a spare character: n = 510 needs 511 and fits in 512, while
    // n = 511 needs 512 and moves up to 1024.
    if (need < CH2I_buffersize[index])
        return index;
    delete[] CH2I_buffer[index];
    // Cleared before the allocation is tried, so that after a failure the slot reads as absent
    // instead of pointing at freed storage.
    CH2I_buffer[index] = nullptr;
    CH2I_buffersize[index] = 0;
    const size_t size = (need / CH2I_STEP + 1) * CH2I_STEP;
    hchar* b = new (std::nothrow) hchar[size]();
    if (b == nullptr)
        hrt_error(HRT_ERR_NOMEM, "Out of memory");
    CH2I_buffer[index] = b;
    CH2I_buffersize[index] = size;
    return index;
}

hchar* char2iraf(const char* s, int index)
{
    const size_t len = s != nullptr ? std::strlen(s) : 0;
    CH2I_chk_buffer(index, static_cast<long>(len) + 1);
    hchar* b = CH2I_buffer[index];
    // The signed char step extends the sign, so byte 0xE9 is stored as 0xFFE9; the & 0xFF of the
    // outward conversions brings 0xE9 back.
    for (size_t i = 0; i < len; ++i)
        b[i] = static_cast<hchar>(static_cast<signed char>(s[i]));
    b[len] = 0;
    return b;
}

void iraf2char(char* dest, int maxch, int index)
{
    if (dest == nullptr)
        return;
    dest[0] = 0;
    // Index 0 is accepted here, unlike in the inward conversions, so that the error text can be
    // fetched. On a refusal dest is already an empty string.
    if (index < 0 || index >= CH2I_NBUFFERS || CH2I_buffer[index] == nullptr || maxch <= 0)
        return;
    // Never beyond the buffer, even when it could not be grown for maxch.
    const size_t limit = std::min(static_cast<size_t>(maxch), CH2I_buffersize[index] - 1);
    const hchar* b = CH2I_buffer[index];
    size_t n = 0;
    for (; n < limit && b[n] != 0; ++n)
        dest[n] = static_cast<char>(b[n] & 0xFF);
    dest[n] = 0;
}

hchar* twodchar2iraf(char* const* strings, int width, int count, int index)
{
    if (width < 0)
        width = 0;
    if (count < 0)
        count = 0;
    // The slot length is also the stride: width 19 and count 3 put the strings at characters 0, 20
    // and 40.
    const long slot = static_cast<long>(width) + 1;
    CH2I_chk_buffer(index, slot * count);
    hchar* b = CH2I_buffer[index];
    for (int i = 0; i < count; ++i) {
        hchar* d = b + static_cast<long>(i) * slot;
        const char* s = strings != nullptr ? strings[i] : nullptr;
        int n = 0;
        if (s != nullptr)
            for (; n < width && s[n] != 0; ++n)
                d[n] = static_cast<hchar>(static_cast<signed char>(s[n]));
        d[n] = 0;
    }
    return b;
}

char** iraf2twodchar(char** strings, int width, int count, int index)
{
    if (strings == nullptr || width < 0 || count <= 0)
        return strings;
    const size_t slot = static_cast<size_t>(width) + 1;
    const hchar* b = (index >= 1 && index < CH2I_NBUFFERS) ? CH2I_buffer[index] : nullptr;
    const size_t size = b != nullptr ? CH2I_buffersize[index] : 0;
    for (int i = 0; i < count; ++i) {
        char* d = strings[i];
        if (d == nullptr)
            continue;
        const size_t start = static_cast<size_t>(i) * slot;
        size_t n = 0;
        // A slot that starts past the end of the buffer yields an empty string.
        if (start < size)
            for (; n < static_cast<size_t>(width) && start + n < size && b[start + n] != 0; ++n)
                d[n] = static_cast<char>(b[start + n] & 0xFF);
        d[n] = 0;
    }
    return strings;
}

hchar* c_IrafString(int handle)
{
    // One character below the array, so that handle 1 gives memc_base itself.
    const auto base = reinterpret_cast<std::intptr_t>(memc_base) - 2;
    return reinterpret_cast<hchar*>(base + 2 * static_cast<std::intptr_t>(handle));
}

int c_IrafPointer(const hchar* address)
{
    const auto base = reinterpret_cast<std::intptr_t>(memc_base) - 2;
    return static_cast<int>((reinterpret_cast<std::intptr_t>(address) - base) / 2);
}
