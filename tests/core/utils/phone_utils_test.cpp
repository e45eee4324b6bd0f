/*
 * Runs one table of raw inputs through normalize, isValidMainlandPhone and mask, so a row pins
 * down how the three agree on the same text.
 */
#include "core/utils/phone_utils.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(PhoneUtils, CleansValidatesAndMasks)
{
    // Masking goes by length, not validity: 12800138000 is invalid yet becomes 128****8000, while
    // the 10-digit 1380013800 comes back as it is. The +1 row is masked to its raw input, spaces
    // included, although normalizing drops those spaces.
    const struct
    {
        QString input;
        QString normalized;
        bool valid;
        QString masked;
    } cases[] = {
        {u"+86 138-0013-8000"_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"0086 (138) 0013 8000"_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"8613800138000"_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"+8613800138000"_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"138_0013,8000"_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"\uFEFF+86\u00A0138 0013\u30008000 "_s, u"13800138000"_s, true, u"138****8000"_s},
        {u"12345"_s, u"12345"_s, false, u"12345"_s},
        {u"12800138000"_s, u"12800138000"_s, false, u"128****8000"_s}, // second digit 2
        {u"1380013800"_s, u"1380013800"_s, false, u"1380013800"_s},    // 10 digits
        {u"+1 415 555 0100"_s, u"+14155550100"_s, false, u"+1 415 555 0100"_s},
        {u"１３８００１３８０００"_s, u"１３８００１３８０００"_s, false, u"１３８****８０００"_s}, // full-width digits
        {u""_s, u""_s, false, u""_s},
    };
    for (const auto &c : cases) {
        // Names the input on failure, since the rows share the same expectation lines.
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(PhoneUtils::normalize(c.input), c.normalized);
        EXPECT_EQ(PhoneUtils::isValidMainlandPhone(c.input), c.valid);
        EXPECT_EQ(PhoneUtils::mask(c.input), c.masked);
    }
}
