/*
 * Checks that the first lookup opens the library, not the constructor, and that a missing library
 * or entry gives a null pointer.
 */
#include "platform/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ombrel::lazylibrarytest {

TEST(LazyLibrary, OpensOnTheFirstAskAndAnswersNothingForWhatIsMissing)
{
    LazyLibrary present("libc.so.6");
    EXPECT_FALSE(present.isOpen());
    // decltype takes only the type of strlen; the call below goes through the pointer looked up.
    auto* length = present.entry<decltype(::strlen)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(present.isOpen());
    EXPECT_EQ(length("lazy"), 4u);
    EXPECT_EQ(present.symbol("ombrel_no_such_entry"), nullptr);

    LazyLibrary missing("libombrel-no-such-library.so.0");
    EXPECT_EQ(missing.symbol("strlen"), nullptr);
    EXPECT_EQ(missing.symbol("strlen"), nullptr); // asked again: no second attempt, no crash
    EXPECT_FALSE(missing.isOpen());
}

} // namespace ombrel::lazylibrarytest
