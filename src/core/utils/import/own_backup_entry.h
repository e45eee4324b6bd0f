#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_skip.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

// One entry of the app's own backup payload read back as a record, exactly
// as the vault held it: every field the export writes, and digits, time
// step and hash as they came (the vault keeps records whose codes it cannot
// show, and says so). Shared by the backup restore and the reading of a
// payload handed over in the clear. Safe on any thread.
namespace OwnBackupEntry {

// What reading one entry gave: the record, or why it gave none, or what
// reading it threw (a value of a kind no reader understands, or worse).
struct Outcome
{
    std::optional<TotpRecord> record;
    std::optional<ImportSkipReason> skip;
    std::exception_ptr failure;
};

// An entry with "name" and a "secret", "password" or "passkeys" key is read
// as the record model reads a record (TotpRecord::fromJson) with the
// export's creation and update times; any other entry, or one that reader
// refuses, leniently ("username" or "name", "serviceProvider" or "issuer",
// and so on). An entry that gives no record is left out with a reason:
// without a secret, password or passkey nothing is lost (noSecret), else its
// values could not be read (unreadableEntry). Never throws.
Outcome read(const nlohmann::ordered_json &entry) noexcept;

// True when `failure` came from a value of the entry (a text where a number
// belongs), which leaves that entry out; false for anything else (memory),
// which fails the whole read.
bool isValueFailure(const std::exception_ptr &failure);

} // namespace OwnBackupEntry
