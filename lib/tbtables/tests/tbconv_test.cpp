/*
 * Checks tb_conv, the conversion of one value between the caller's types and the stored table
 * types, by comparing results with fixed expected values. The first test covers puts (caller to
 * file) and the second gets (file to caller). Both stress rounding, range edges and nulls, since a
 * value the target cannot hold must come out as that type's null and not as a wrapped number.
 * Doubles have separate nulls in the file and in memory, so each direction must translate between
 * them.
 */
#include "lib/tbtables/tbconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// NaN is unequal even to itself, so the tests can only expect the null that replaces it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Puts: caller's value to the stored type.
TEST(Conversion, PutNumbers) {
    // One input with its result in three stored types. Halves round away from zero: 2.5 gives 3
    // and -2.5 gives -3. The range test comes before rounding, so 2147483647.4 is null although it
    // would round to the largest int. A Boolean is true from 0.5 up, yet false for values beyond
    // int such as 3.0e9. -2147483647.0 comes out as the int null but is still true as a Boolean.
    struct Case {
        double v;
        int to_int;
        int to_short;
        int to_bool;
    } cases[] = {
        {2.5, 3, 3, 1},
        {-2.5, -3, -3, 1},
        {2.4999999, 2, 2, 1},
        {0.5, 1, 1, 1},
        {0.49, 0, 0, 0},
        {3.0e9, INDEF_INT, INDEF_SHORT, 0},
        {40000.0, 40000, INDEF_SHORT, 1},
        {-32767.0, -32767, INDEF_SHORT, 1},
        {32767.0, 32767, 32767, 1},
        {2147483647.0, 2147483647, INDEF_SHORT, 1},
        {2147483647.4, INDEF_INT, INDEF_SHORT, 0},
        {-2147483647.0, INDEF_INT, INDEF_SHORT, 1},
        {2147483648.0, INDEF_INT, INDEF_SHORT, 0},
        {INDEF_DOUBLE, INDEF_INT, INDEF_SHORT, 0},
        {NaN, INDEF_INT, INDEF_SHORT, 0},
        {Inf, INDEF_INT, INDEF_SHORT, 0},
        {-Inf, INDEF_INT, INDEF_SHORT, 0},
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_INT>(c.v)), c.to_int) << c.v;
        EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_SHORT>(c.v)), c.to_short) << c.v;
        EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_BOOL>(c.v)), c.to_bool) << c.v;
    }
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_DOUBLE>(INDEF_DOUBLE)), FILE_NULL_DOUBLE);
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_DOUBLE>(NaN)), FILE_NULL_DOUBLE);
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_DOUBLE>(1.25)), 1.25);
    // A put to real turns 1.0e37 into null although a float could hold it, while 9.0e36 is kept.
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_REAL>(1.0e37)), INDEF_REAL);
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_REAL>(9.0e36)), 9.0e36f);
    EXPECT_EQ((tb_conv<TB_PUT, TB_DOUBLE, TB_REAL>(Inf)), INDEF_REAL);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_DOUBLE>(INDEF_REAL)), FILE_NULL_DOUBLE);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_DOUBLE>(1.5f)), 1.5);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_BOOL>(0.5f)), 1);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_BOOL>(0.49f)), 0);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_BOOL>(3.0e9f)), 0);
    // Adding 0.5 in float arithmetic would round this sum up to 1.0 and give 1, so the rounding
    // must not lose that last bit.
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_INT>(0.49999997f)), 0);
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_INT>(2147483648.0f)), INDEF_INT);
    // The lower bound is inclusive for reals: -2^31 is exact in a float and fits an int, whereas
    // +2^31 above does not.
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_INT>(-2147483648.0f)), std::numeric_limits<int32_t>::min());
    EXPECT_EQ((tb_conv<TB_PUT, TB_REAL, TB_SHORT>(-32767.2f)), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_SHORT>(-32767)), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_SHORT>(40000)), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_SHORT>(std::numeric_limits<int32_t>::min())), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_DOUBLE>(INDEF_INT)), FILE_NULL_DOUBLE);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_REAL>(INDEF_INT)), INDEF_REAL);
    // 2^24 + 1 has no exact float, and the tie goes to the even neighbour 16777216.
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_REAL>(16777217)), 16777216.0f);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_BOOL>(INDEF_INT)), 0);
    EXPECT_EQ((tb_conv<TB_PUT, TB_INT, TB_BOOL>(-5)), 1);
    EXPECT_EQ((tb_conv<TB_PUT, TB_SHORT, TB_INT>(INDEF_SHORT)), INDEF_INT);
    EXPECT_EQ((tb_conv<TB_PUT, TB_SHORT, TB_DOUBLE>(INDEF_SHORT)), FILE_NULL_DOUBLE);
    // Converting a Boolean to a number normalizes nonzero to 1, but Boolean to Boolean passes the
    // raw 7 through.
    EXPECT_EQ((tb_conv<TB_PUT, TB_BOOL, TB_DOUBLE>(7)), 1.0);
    EXPECT_EQ((tb_conv<TB_PUT, TB_BOOL, TB_BOOL>(7)), 7);
    EXPECT_EQ((tb_conv<TB_PUT, TB_BOOL, TB_SHORT>(0)), 0);
}

// Gets: stored value to the caller's type.
TEST(Conversion, GetNumbers) {
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_DOUBLE>(FILE_NULL_DOUBLE)), INDEF_DOUBLE);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_DOUBLE>(NaN)), INDEF_DOUBLE);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_REAL>(FILE_NULL_DOUBLE)), INDEF_REAL);
    // The magnitude limit for reals applies to negative values too.
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_REAL>(-1.0e37)), INDEF_REAL);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_INT>(FILE_NULL_DOUBLE)), INDEF_INT);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_INT>(-2.5)), -3);
    // Null needs its own test here, because large values otherwise read as true in a get.
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_BOOL>(FILE_NULL_DOUBLE)), 0);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_BOOL>(3.0e9)), 1);  // a get has no range test
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_BOOL>(-0.5)), 1);
    EXPECT_EQ((tb_conv<TB_GET, TB_DOUBLE, TB_BOOL>(NaN)), 0);
    EXPECT_EQ((tb_conv<TB_GET, TB_INT, TB_DOUBLE>(INDEF_INT)), INDEF_DOUBLE);
    // One above the largest short, so null instead of wrapping to a negative number.
    EXPECT_EQ((tb_conv<TB_GET, TB_INT, TB_SHORT>(32768)), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_GET, TB_INT, TB_BOOL>(0)), 0);
    EXPECT_EQ((tb_conv<TB_GET, TB_SHORT, TB_REAL>(INDEF_SHORT)), INDEF_REAL);
    EXPECT_EQ((tb_conv<TB_GET, TB_SHORT, TB_INT>(-5)), -5);
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_DOUBLE>(INDEF_REAL)), INDEF_DOUBLE);
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_INT>(2147483648.0f)), INDEF_INT);
    // Beyond 32767 before rounding, and it would round to 32768, which no short holds.
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_SHORT>(32767.6f)), INDEF_SHORT);
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_BOOL>(INDEF_REAL)), 0);
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_BOOL>(std::numeric_limits<float>::quiet_NaN())), 0);
    EXPECT_EQ((tb_conv<TB_GET, TB_REAL, TB_REAL>(std::numeric_limits<float>::quiet_NaN())), INDEF_REAL);
    EXPECT_EQ((tb_conv<TB_GET, TB_BOOL, TB_INT>(-1)), 1);
    EXPECT_EQ((tb_conv<TB_GET, TB_BOOL, TB_BOOL>(-1)), -1);
}

}  // namespace
