/*
 * Makes random passwords and rates the settings behind them. generate draws one character from
 * each enabled set, fills the rest from all enabled sets together and shuffles the result, taking
 * its randomness from the function it is given, by default secureRandomBelow. The rating uses
 * length and number of sets alone, and is then mapped to a bar fraction and lit segments. No state
 * is kept between calls.
 */
#include "core/utils/password_generator.h"

#include <QList>

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// generate draws in this order, so changing it changes the password that a given sequence of
// random numbers produces.
constexpr PasswordCharSet kSetOrder[] = {PasswordCharSet::uppercase, PasswordCharSet::lowercase,
                                         PasswordCharSet::digits, PasswordCharSet::symbols};

} // namespace

bool PasswordOptions::isOn(PasswordCharSet set) const
{
    switch (set) {
    case PasswordCharSet::uppercase:
        return uppercase;
    case PasswordCharSet::lowercase:
        return lowercase;
    case PasswordCharSet::digits:
        return digits;
    case PasswordCharSet::symbols:
        return symbols;
    }
    return false;
}

int PasswordOptions::enabledSetCount() const
{
    return int(uppercase) + int(lowercase) + int(digits) + int(symbols);
}

// The views point at string literals and stay valid for the whole run. No set may be empty,
// because generate indexes into each enabled one.
QStringView PasswordGenerator::characters(PasswordCharSet set)
{
    switch (set) {
    case PasswordCharSet::uppercase:
        return u"ABCDEFGHJKLMNPQRSTUVWXYZ";
    case PasswordCharSet::lowercase:
        return u"abcdefghjkmnpqrstuvwxyz";
    case PasswordCharSet::digits:
        return u"23456789";
    case PasswordCharSet::symbols:
        return u"!@#%&*+-=?_";
    }
    return {};
}

std::uint32_t PasswordGenerator::secureRandomBelow(std::uint32_t bound)
{
    // Also keeps a bound of 0 away from the remainder below, which would divide by zero.
    if (bound <= 1) return 0;
    // The largest multiple of `bound` that fits in 2^32: values at or above it
    // would make the low remainders more likely, so they are drawn again.
    const std::uint64_t range = std::uint64_t(std::numeric_limits<std::uint32_t>::max()) + 1;
    // With a bound of 24, 2^32 leaves a remainder of 16, so the limit is 4294967280 and the top 16
    // values are redrawn. Less than half the range is ever rejected, so the loop rarely runs long.
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        unsigned char bytes[4];
        if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random source failed");
        const std::uint32_t value = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                                    std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
        if (value < limit) return value % bound;
    }
}

QString PasswordGenerator::generate(const PasswordOptions &options, const RandomBelow &random)
{
    // The minimum of 6 exceeds the four sets, so the one required character of each always fits.
    const int length = std::clamp(options.length, kMinLength, kMaxLength);
    PasswordOptions sets = options;
    if (sets.enabledSetCount() == 0) sets.uppercase = true;

    QString pool;
    QList<QChar> chars;
    chars.reserve(length);
    for (PasswordCharSet set : kSetOrder) {
        if (!sets.isOn(set)) continue;
        const QStringView members = characters(set);
        pool += members;
        chars.append(members[qsizetype(random(std::uint32_t(members.size())))]);
    }
    // Larger sets weigh more here: with all four on, the pool has 66 characters, 8 of them digits.
    // At length 16 this loop adds 12 characters to the 4 required ones.
    while (chars.size() < length)
        chars.append(pool[qsizetype(random(std::uint32_t(pool.size())))]);
    // Without the shuffle the first characters would show their sets in fixed order. The draw
    // covers n - 1 itself, so a character may stay in place, which an even shuffle needs.
    for (qsizetype n = chars.size(); n >= 2; --n) {
        const qsizetype p = qsizetype(random(std::uint32_t(n)));
        std::swap(chars[n - 1], chars[p]);
    }
    return QString(chars.constData(), chars.size());
}

PasswordOptions PasswordGenerator::toggled(const PasswordOptions &options, PasswordCharSet set, bool *changed)
{
    // A set that is off can always be switched on; only switching off the sole enabled one is
    // refused.
    const bool lastOne = options.isOn(set) && options.enabledSetCount() == 1;
    if (changed) *changed = !lastOne;
    if (lastOne) return options;
    PasswordOptions next = options;
    switch (set) {
    case PasswordCharSet::uppercase:
        next.uppercase = !next.uppercase;
        break;
    case PasswordCharSet::lowercase:
        next.lowercase = !next.lowercase;
        break;
    case PasswordCharSet::digits:
        next.digits = !next.digits;
        break;
    case PasswordCharSet::symbols:
        next.symbols = !next.symbols;
        break;
    }
    return next;
}

// Tests run from strongest to weakest and the first match wins: 20 characters from two sets fail
// both three-set tests and rate medium. The length is used as given, without generate's clamping.
PasswordStrength PasswordGenerator::strength(const PasswordOptions &options)
{
    const int k = options.enabledSetCount();
    if (options.length >= 20 && k >= 3) return PasswordStrength::veryStrong;
    if (options.length >= 14 && k >= 3) return PasswordStrength::strong;
    if (options.length >= 10 && k >= 2) return PasswordStrength::medium;
    return PasswordStrength::weak;
}

double PasswordGenerator::strengthFraction(PasswordStrength strength)
{
    switch (strength) {
    case PasswordStrength::veryStrong:
        return 1.0;
    case PasswordStrength::strong:
        return 0.75;
    case PasswordStrength::medium:
        return 0.5;
    // Weak shares the final return with any value outside the enum.
    case PasswordStrength::weak:
        break;
    }
    return 0.25;
}

int PasswordGenerator::litSegments(PasswordStrength strength)
{
    return int(std::lround(strengthFraction(strength) * 4));
}
