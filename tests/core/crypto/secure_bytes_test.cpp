/*
 * Tests of an owning byte buffer that must act as a growable array, copy deeply, leave its source
 * empty after a move, and take over or wipe a QByteArray without disturbing another holder of the
 * same shared data. Each test builds its own buffers, so no state passes between them.
 */
#include "core/utils/secure_bytes.h"

#include <gtest/gtest.h>

TEST(SecureBytes, BehavesLikeAByteArray)
{
    SecureBytes bytes(QByteArrayView("abc"));
    EXPECT_EQ(bytes.size(), 3);
    bytes.append("def");
    EXPECT_EQ(bytes.toByteArray(), QByteArray("abcdef"));
    EXPECT_EQ(bytes.view(), QByteArrayView("abcdef"));
    const QByteArrayView implicitView = bytes; // passes where APIs take QByteArrayView
    EXPECT_EQ(implicitView.size(), 6);
    bytes.resize(2);
    EXPECT_EQ(bytes.toByteArray(), QByteArray("ab"));
    bytes.resize(4);
    // Growing from 2 to 4 must show zeros, not the old "cd". The expected array states its length
    // because the literal would otherwise end at the first NUL.
    EXPECT_EQ(bytes.toByteArray(), QByteArray("ab\0\0", 4));
    EXPECT_EQ(SecureBytes(3, 'x').toByteArray(), QByteArray("xxx"));
}

TEST(SecureBytes, CopiesAreDeepAndMovesEmptyTheSource)
{
    SecureBytes original(QByteArrayView("key material"));
    SecureBytes copy = original;
    copy.data()[0] = 'K';
    EXPECT_EQ(original.toByteArray(), QByteArray("key material"));
    EXPECT_FALSE(copy == original);

    SecureBytes moved = std::move(original);
    EXPECT_TRUE(original.isEmpty()); // NOLINT(bugprone-use-after-move): the promised state
    EXPECT_EQ(moved.toByteArray(), QByteArray("key material"));

    SecureBytes assigned(QByteArrayView("old"));
    assigned = moved;
    EXPECT_TRUE(assigned == moved);
}

TEST(SecureBytes, ClearEmptiesAndComparisonNeedsEqualSizes)
{
    SecureBytes bytes(QByteArrayView("secret"));
    bytes.clear();
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(SecureBytes() == bytes);
    EXPECT_FALSE(SecureBytes(QByteArrayView("ab")) == SecureBytes(QByteArrayView("abc")));
}

TEST(SecureBytes, TakeFromEmptiesTheSourceButNeverAnotherOwnersCopy)
{
    QByteArray alone("wipe me");
    alone.detach();
    const SecureBytes taken = SecureBytes::takeFrom(std::move(alone));
    EXPECT_EQ(taken.toByteArray(), QByteArray("wipe me"));
    EXPECT_TRUE(alone.isEmpty()); // NOLINT(bugprone-use-after-move): the promised state

    QByteArray shared("still needed");
    // Copying a QByteArray only shares its data, so both names refer to one buffer here. Zeroing
    // that buffer in place would destroy otherOwner's bytes too.
    const QByteArray otherOwner = shared;
    SecureBytes::wipe(shared);
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_EQ(otherOwner, QByteArray("still needed"));
}
