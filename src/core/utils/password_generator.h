#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

// The four character sets of generated passwords, in their fixed order. None
// holds a character that reads like another (I, O, i, l, o, 0, 1).
enum class PasswordCharSet { uppercase, lowercase, digits, symbols };

// What a password is made of. At least one set is on whenever the options come
// from PasswordGenerator::toggled.
struct PasswordOptions
{
    int length = 16;
    bool uppercase = true;
    bool lowercase = true;
    bool digits = true;
    bool symbols = true;

    bool isOn(PasswordCharSet set) const;
    int enabledSetCount() const;
};

// How strong the settings (never the generated text) make a password.
enum class PasswordStrength { weak, medium, strong, veryStrong };

// Random passwords for the generator sheet. Pure functions over an injectable
// source of uniform integers; the default source is OpenSSL's RAND_bytes.
class PasswordGenerator
{
public:
    PasswordGenerator() = delete;

    static constexpr int kMinLength = 6;
    static constexpr int kMaxLength = 32;

    // A uniform integer in [0, bound) for a bound of at least 1.
    using RandomBelow = std::function<std::uint32_t(std::uint32_t bound)>;

    // The set's characters, in their fixed order.
    static QStringView characters(PasswordCharSet set);

    // A uniform integer in [0, bound) from RAND_bytes, by rejection sampling so
    // that no value is favoured when 2^32 is not a multiple of `bound`. Throws
    // std::runtime_error when the random source fails (never a weak value).
    static std::uint32_t secureRandomBelow(std::uint32_t bound);

    // A password of options.length characters (clamped to 6..32) from the
    // enabled sets only, with at least one character of each enabled set, in
    // an order shuffled by Fisher-Yates. With no set enabled, uppercase counts
    // as on. Throws what `random` throws.
    static QString generate(const PasswordOptions &options, const RandomBelow &random = secureRandomBelow);

    // `options` with `set` flipped, or unchanged when that would switch off the
    // last enabled set. `changed` (optional) tells which happened.
    static PasswordOptions toggled(const PasswordOptions &options, PasswordCharSet set, bool *changed = nullptr);

    // Very strong from 20 characters with three sets, strong from 14 with
    // three, medium from 10 with two, else weak.
    static PasswordStrength strength(const PasswordOptions &options);
    // The bar's fill: 0.25, 0.5, 0.75 or 1.
    static double strengthFraction(PasswordStrength strength);
    // Lit segments of the four-segment bar: round(fraction x 4).
    static int litSegments(PasswordStrength strength);
};
