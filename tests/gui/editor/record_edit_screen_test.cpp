// The record editor and its dialogs driven as a user would, over a real
// session (DemoSession: LMDB in a temporary folder, no reachable service).
#include "editor_session_fixture.h"

#include "core/localization/app_localizations_delegate.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/detached_task.h"
#include "core/utils/platform_utils.h"
#include "core/utils/totp_generator.h"
#include "features/session/session_controller.h"
#include "features/totp/edit/advanced_totp_dialog.h"
#include "features/totp/edit/custom_field_edit_dialog.h"
#include "features/totp/edit/icon_picker_sheet.h"
#include "features/totp/edit/note_edit_dialog.h"
#include "features/totp/edit/password_generator_sheet.h"
#include "features/totp/edit/record_edit_screen.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "support/fake_device_host.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Separates "not answered yet" from "answered with nothing": while a dialog is open done is false,
// after a cancel done is true and value is empty, after a save done is true and value holds the
// result. Tests wait on done first and read value after it.
template <typename T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
};

// Bridges a dialog's coroutine to a test body that is not a coroutine. Both parameters are taken
// by value, so the coroutine's own frame holds the task and a share of the outcome, and the
// caller's copies may go away while the dialog is still open.
template <typename T> QCoro::Task<> record(QCoro::Task<std::optional<T>> task, std::shared_ptr<Outcome<T>> outcome)
{
    outcome->value = co_await std::move(task);
    // Set after the value, so a test that has seen done can read value straight away.
    outcome->done = true;
}

// Builds a record with a fixed, valid Base32 secret; the callers vary just the issuer, name and
// folder.
TotpRecord sample(const QString &issuer, const QString &name, const QString &folder)
{
    return TotpRecord().copyWith({.name = name, .issuer = issuer, .secret = u"JBFHX9CSUMMI2IFV"_s, .folder = folder});
}

// Puts a host widget for overlays into a real, shown window and offers helpers that act on the
// topmost overlay. A test starts a dialog as a coroutine, which returns to it at once, then
// alternates between acting on widgets by object name and waiting for the expected overlay to be
// on top. The session and the window themselves are members of the base fixture.
class RecordEditScreenTest : public EditorSessionFixture
{
protected:
    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp, so the base version has to be called by
        // hand.
        EditorSessionFixture::SetUp();
        DemoSession::Options options;
        // Tests depend on these records: the folder "Work" is what the folder suggestions are
        // expected to offer, and "old" carries a fixed creation time, 2023-04-05 06:07:08 UTC,
        // that an edit must keep.
        options.records = {sample(u"GitHub"_s, u"octo@example.com"_s, u"Work"_s),
                           sample(u"Google"_s, u"alice@gmail.com"_s, u"Personal"_s),
                           TotpRecord().copyWith(
                               {.name = u"old"_s,
                                .secret = u"GEZDGNBVGY3TQOJQ"_s,
                                .createdAt = PreciseDateTime(QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), Qt::UTC))})};
        session = std::make_unique<DemoSession>(options);

        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the host covers the whole window, so a click at (3, 3) lands in the
        // empty corner beside a dialog.
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(window.get());
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        // English is fixed here because several tests compare visible text, such as "5 characters"
        // or "Strong", which would differ under another system language.
        AppLocalizationsDelegate::install(window.get(), QLocale(u"en"_s));
        window->show();
        // Keyboard focus needs an active window; the Escape and Tab tests rely on it.
        QApplication::setActiveWindow(window.get());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // window that did not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    SessionController &controller() { return session->controller(); }

    // Starts the editor and returns without waiting for it; the caller watches the returned
    // outcome. Without an initial record the editor starts on a new one. The task is kept in
    // running, so it is still held after this method returns.
    std::shared_ptr<Outcome<TotpRecord>> openEditor(std::optional<TotpRecord> initial = std::nullopt)
    {
        auto outcome = std::make_shared<Outcome<TotpRecord>>();
        running.push_back(record(RecordEditScreen::show(host, controller(), std::move(initial)), outcome));
        return outcome;
    }

    template <typename T = QWidget> T *find(const QString &name)
    {
        T *found = host->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // The top overlay's widget of that name (several editors' dialogs may
    // hold widgets of the same name while they close).
    template <typename T = QWidget> T *top(const QString &name)
    {
        // With no overlay open, or no widget of that name in it, the test is marked as failed and
        // null is returned. Because the failure is recorded even inside a polling loop, code that
        // expects a widget to be missing for a while calls findChild directly instead.
        OverlayEntry *entry = OverlayEntry::topOf(host);
        T *found = entry ? entry->findChild<T *>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void click(const QString &name)
    {
        // The null check turns a missing button into a recorded failure instead of a crash, and
        // lets the test go on.
        if (auto *button = top<QAbstractButton>(name)) QTest::mouseClick(button, Qt::LeftButton);
    }
    // For entries that exist as a QAction rather than as a button; the action is fired directly,
    // with no mouse event.
    void trigger(const QString &name)
    {
        if (auto *action = top<QAction>(name)) action->trigger();
    }
    // Replaces the field's content by real key events, so filters and change handlers see the text
    // character by character. An empty text just clears the field. It finds QLineEdit widgets;
    // multi-line fields are QPlainTextEdit and are typed into directly by the tests.
    void type(const QString &name, const QString &text)
    {
        auto *edit = top<QLineEdit>(name);
        if (!edit) return;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Runs the event loop for up to two seconds until the topmost overlay has this object name. It
    // serves both directions: waiting for a dialog to open, and waiting for the one beneath to be
    // on top again after a dialog closed. Callers wrap it in ASSERT_TRUE, since later lookups go
    // to whatever is on top.
    bool waitTopIs(const QString &overlayName)
    {
        return QTest::qWaitFor(
            [&] {
                OverlayEntry *entry = OverlayEntry::topOf(host);
                return entry && entry->objectName() == overlayName;
            },
            2000);
    }

    // Looks in the controller's current records rather than in what the editor returned, so it
    // shows whether a save reached the session. The name must match exactly and the first match
    // wins; the copy returned does not follow later changes.
    std::optional<TotpRecord> storedNamed(const QString &name)
    {
        for (const TotpRecord &r : controller().records())
            if (r.name() == name) return r;
        return std::nullopt;
    }

    // A child of the window, which deletes it; this pointer does not own it.
    QWidget *host = nullptr;
    // Holds the started coroutines until the fixture object is destroyed.
    std::vector<QCoro::Task<>> running;
};

// Every field typed, chosen or added through its dialog survives a save and
// shows again when the stored record is reopened; reopened untouched, the
// editor closes without a question.
TEST_F(RecordEditScreenTest, EveryFieldRoundTripsThroughSaveAndReopen)
{
    auto outcome = openEditor();
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    type(u"input_account_name"_s, u"  dev@example.com "_s);
    type(u"input_issuer"_s, u"GitLab"_s);
    type(u"input_password"_s, u"hunter2"_s);
    // Typed in lower case and in groups. The save is expected to drop the spaces and keep the
    // case, giving "jbakq3syrdoz7pza".
    type(u"input_secret_key"_s, u" jbsw y3dp ehpk 3pxp "_s);
    type(u"input_website_url"_s, u"gitlab.com"_s);

    // Folder: typing "wor" suggests the existing "Work"; a click takes it.
    type(u"input_folder"_s, u"wor k!"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_folder"_s)->text(), u"work"_s); // space and "!" never get in
    top<QLineEdit>(u"input_folder"_s)->clear();
    QTest::keyClicks(top<QLineEdit>(u"input_folder"_s), u"wor"_s);
    click(u"folder_suggestion_0"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_folder"_s)->text(), u"Work"_s);

    // Notes.
    click(u"open_notes_button"_s);
    ASSERT_TRUE(waitTopIs(u"note_edit_overlay"_s));
    QTest::keyClicks(top<QPlainTextEdit>(u"note_dialog_editor"_s), u"backup: 1234"_s);
    // appendPlainText starts a new paragraph, so the note becomes "backup: 1234\nsecond line".
    top<QPlainTextEdit>(u"note_dialog_editor"_s)->appendPlainText(u"second line"_s);
    click(u"note_dialog_save_button"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));

    // One custom field of each type.
    const struct
    {
        QString name;
        // Used twice: as the row to choose in the type dropdown, and after the save as the integer
        // value expected of the stored field's type. Reordering either the dropdown or the enum
        // breaks the test.
        int typeIndex;
        QString input;
        QString value;
    } fields[] = {
        {u"Employee ID"_s, 0, u"custom_field_value_text_input"_s, u"E-42"_s},
        {u"PIN"_s, 1, u"custom_field_value_hidden_input"_s, u"0000"_s},
        {u"Backup URL"_s, 2, u"custom_field_value_url_input"_s, u"https://backup.example.com"_s},
    };
    for (const auto &f : fields) {
        click(u"add_custom_field_button"_s);
        ASSERT_TRUE(waitTopIs(u"custom_field_overlay"_s));
        type(u"custom_field_name_input"_s, f.name);
        auto *box = top<QComboBox>(u"custom_field_type_dropdown"_s);
        box->setCurrentIndex(f.typeIndex);
        // setCurrentIndex does not emit activated, which QComboBox keeps for choices made by the
        // user, so the signal is sent by hand to act as a real choice.
        emit box->activated(f.typeIndex);
        // The plain text type has a multi-line editor, which type() would not find because it
        // looks for a QLineEdit.
        if (f.typeIndex == 0) {
            QTest::keyClicks(top<QPlainTextEdit>(f.input), f.value);
        } else {
            type(f.input, f.value);
        }
        click(u"custom_field_save_button"_s);
        ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    }
    // Item names count from zero, so item 2 is the third field added.
    ASSERT_NE(top<QWidget>(u"custom_field_item_2"_s), nullptr);

    // Advanced settings, after the one warning.
    trigger(u"btn_totp_advanced"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_warning"_s));
    click(u"advanced_warning_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_totp_overlay"_s));
    // Rows, not values: row 2 is expected to store SHA-512, and row 1 of the digits dropdown to
    // store 8.
    top<QComboBox>(u"advanced_algorithm"_s)->setCurrentIndex(2);
    top<QComboBox>(u"advanced_digits"_s)->setCurrentIndex(1);
    type(u"advanced_period"_s, u"60"_s);
    click(u"advanced_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));

    // Icon.
    click(u"btn_edit_icon"_s);
    ASSERT_TRUE(waitTopIs(u"adaptive_modal_sheet"_s));
    type(u"icon_picker_search"_s, u"github"_s);
    click(u"icon_cell_github"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));

    click(u"btn_save_credential"_s);
    // The outcome is done once the editor has closed, which a successful save leads to; a refused
    // save would leave it open and end here in a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    ASSERT_TRUE(outcome->value.has_value());
    const std::optional<TotpRecord> stored = storedNamed(u"dev@example.com"_s);
    ASSERT_TRUE(stored.has_value());
    // A record that was stored has been given an id other than 0.
    EXPECT_NE(stored->id(), 0);
    EXPECT_EQ(stored->issuer(), u"GitLab"_s);
    EXPECT_EQ(stored->password(), u"hunter2"_s);
    EXPECT_EQ(stored->secret(), u"jbakq3syrdoz7pza"_s);
    EXPECT_EQ(stored->websiteUrl(), u"gitlab.com"_s);
    EXPECT_EQ(stored->folder(), u"Work"_s);
    EXPECT_EQ(stored->notes(), u"backup: 1234\nsecond line"_s);
    EXPECT_EQ(stored->algorithm(), TotpAlgorithm::sha512);
    EXPECT_EQ(stored->digits(), 8);
    EXPECT_EQ(stored->period(), 60);
    EXPECT_EQ(stored->iconKey(), u"github"_s);
    ASSERT_EQ(stored->customFields().size(), 3);
    // Compares by position, so the fields must also keep the order in which they were added.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stored->customFields()[i].name(), fields[i].name);
        EXPECT_EQ(stored->customFields()[i].value(), fields[i].value);
        EXPECT_EQ(int(stored->customFields()[i].type()), fields[i].typeIndex);
        EXPECT_TRUE(stored->customFields()[i].id().startsWith(u"field_"_s));
    }
    // The stored secret yields the code an independent computation gives.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    EXPECT_EQ(generateTotpCode(*stored, at),
              generateTotpCode(u"JBFHX9CSUMMI2IFV", TotpAlgorithm::sha512, 8, 60, at.toMSecsSinceEpoch()));

    // Reopened: the same values on screen; untouched, Escape closes at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto again = openEditor(*stored);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    EXPECT_EQ(top<QLineEdit>(u"input_account_name"_s)->text(), u"dev@example.com"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_issuer"_s)->text(), u"GitLab"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_folder"_s)->text(), u"Work"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_secret_key"_s)->text(), u"jbakq3syrdoz7pza"_s);
    // The hidden value "0000" has four characters but shows as eight bullets (U+2022), so the row
    // does not give away its length.
    EXPECT_EQ(top<QAbstractButton>(u"custom_field_item_1"_s)->text(), QString(8, QChar(0x2022)));
    EXPECT_EQ(top<QAbstractButton>(u"custom_field_item_2"_s)->text(), u"https://backup.example.com"_s);
    // The button previews the note on one line: the line break shows as two spaces.
    EXPECT_EQ(top<QAbstractButton>(u"open_notes_button"_s)->text(), u"backup: 1234  second line"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_password"_s)->text(), u"hunter2"_s);
    EXPECT_EQ(top<QLineEdit>(u"input_website_url"_s)->text(), u"gitlab.com"_s);
    EXPECT_EQ(top<QAbstractButton>(u"custom_field_item_0"_s)->text(), u"E-42"_s);
    // The advanced settings show what was stored; cancelled, nothing changed.
    trigger(u"btn_totp_advanced"_s);
    // This is a new editor, so the warning comes again although it was confirmed in the first one.
    ASSERT_TRUE(waitTopIs(u"advanced_warning"_s));
    click(u"advanced_warning_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_totp_overlay"_s));
    EXPECT_EQ(top<QComboBox>(u"advanced_algorithm"_s)->currentText(), u"SHA-512"_s);
    // The dropdown's item data holds the number of digits itself, unlike the row index set
    // earlier.
    EXPECT_EQ(top<QComboBox>(u"advanced_digits"_s)->currentData().toInt(), 8);
    EXPECT_EQ(top<QLineEdit>(u"advanced_period"_s)->text(), u"60"_s);
    click(u"advanced_cancel"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    // The notes dialog opens on the stored text.
    click(u"open_notes_button"_s);
    ASSERT_TRUE(waitTopIs(u"note_edit_overlay"_s));
    EXPECT_EQ(top<QPlainTextEdit>(u"note_dialog_editor"_s)->toPlainText(), u"backup: 1234\nsecond line"_s);
    click(u"note_dialog_cancel_button"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    // Escape comes after both dialogs were opened and cancelled, so closing without a question
    // also proves that neither of them marked the form as changed.
    QTest::keyClick(top<QLineEdit>(u"input_account_name"_s), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->done; }, 2000));
    EXPECT_FALSE(again->value.has_value());
}

// A passkey's remove button in the editor asks first: dismissed, the passkey
// stays; confirmed, it leaves the form, and the save stores the record
// without it.
TEST_F(RecordEditScreenTest, RemovingAPasskeyAsksFirstAndTheSaveDropsIt)
{
    // Builds a passkey for github.com. The credential id matters most here, because the remove
    // buttons are named after it: "k2" gives "remove_passkey_k2".
    const auto key = [](const QString &id, const QString &user) {
        PasskeyCredentialFields fields;
        fields.credentialId = id;
        fields.rpId = u"github.com"_s;
        fields.userName = user;
        return PasskeyCredential(fields);
    };
    TotpRecord withKeys = sample(u"GitHub"_s, u"keys@example.com"_s, {});
    withKeys =
        withKeys.copyWith({.passkeys = QList<PasskeyCredential>{key(u"k1"_s, u"alice"_s), key(u"k2"_s, u"bob"_s)}});
    auto outcome = openEditor(withKeys);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up with findChild because top() would record a failure on each poll while the
            // button is missing. Being visible is not enough either: until the layout has given
            // the button a size, a click has no area to hit.
            auto *button = host->findChild<QPushButton *>(u"remove_passkey_k2"_s);
            return button && button->isVisible() && !button->rect().isEmpty();
        },
        3000));

    // Dismissed: both stay.
    click(u"remove_passkey_k2"_s);
    ASSERT_TRUE(waitTopIs(u"home_confirm_overlay"_s));
    click(u"btn_confirm_cancel"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    // top() already fails the test if the button is gone, so the dismissed question must have left
    // the passkey in the form.
    EXPECT_NE(top<QPushButton>(u"remove_passkey_k2"_s), nullptr);

    // Confirmed: k2 leaves the editor at once, k1 stays.
    click(u"remove_passkey_k2"_s);
    ASSERT_TRUE(waitTopIs(u"home_confirm_overlay"_s));
    click(u"passkey_remove_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            OverlayEntry *entry = OverlayEntry::topOf(host);
            // Absence is what is awaited here, so top(), which reports a missing widget as a
            // failure, cannot be used.
            return entry && !entry->findChild<QPushButton *>(u"remove_passkey_k2"_s);
        },
        3000));
    EXPECT_NE(top<QPushButton>(u"remove_passkey_k1"_s), nullptr);

    click(u"btn_save_credential"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    ASSERT_TRUE(outcome->value.has_value());
    // One passkey left, and the next check shows it is k1, so the button removed the passkey it
    // was named after and not merely one of the two.
    ASSERT_EQ(outcome->value->passkeys().size(), 1);
    EXPECT_EQ(outcome->value->passkeys()[0].credentialId(), u"k1"_s);
}

// Unsaved input asks before the editor closes, on Escape, the close button
// and a click outside; "Keep Editing" and a click outside the question keep it.
TEST_F(RecordEditScreenTest, DiscardGuard)
{
    auto blank = openEditor();
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    type(u"input_account_name"_s, u"   "_s);
    QTest::keyClick(top<QLineEdit>(u"input_account_name"_s), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return blank->done; }, 2000)) << "spaces alone close at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto typed = openEditor();
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    type(u"input_account_name"_s, u"someone"_s);
    // Kept for the click outside the dialog further down, which has to go to the editor's own
    // overlay.
    OverlayEntry *editor = OverlayEntry::topOf(host);

    QTest::keyClick(top<QLineEdit>(u"input_account_name"_s), Qt::Key_Escape);
    ASSERT_TRUE(waitTopIs(u"discard_changes_dialog"_s));
    click(u"btn_keep_editing"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    EXPECT_EQ(top<QLineEdit>(u"input_account_name"_s)->text(), u"someone"_s);

    // A click outside the dialog runs the same guard.
    QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitTopIs(u"discard_changes_dialog"_s));
    // This time the topmost overlay is the question itself, so the click lands beside the question
    // and not beside the editor.
    QTest::mouseClick(OverlayEntry::topOf(host), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s)) << "a click outside the question keeps editing";
    // Two questions were answered with "keep" by now, and neither may have finished the editor's
    // task.
    EXPECT_FALSE(typed->done);

    click(u"btn_edit_close"_s);
    ASSERT_TRUE(waitTopIs(u"discard_changes_dialog"_s));
    click(u"btn_discard_changes"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typed->done; }, 2000));
    EXPECT_FALSE(typed->value.has_value());
    // Discarding must also leave the session without the record, not just return an empty result.
    EXPECT_FALSE(storedNamed(u"someone"_s).has_value());

    // An untouched draft from a scanned code asks too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Nothing is typed here. The prefilled record was not stored before, so closing would lose it,
    // whereas the stored record reopened in the round trip test closes without a question.
    auto draft = openEditor(TotpRecord().copyWith({.name = u"scanned"_s, .secret = u"JBFHX9CSUMMI2IFV"_s}));
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    click(u"btn_edit_close"_s);
    ASSERT_TRUE(waitTopIs(u"discard_changes_dialog"_s));
    click(u"btn_discard_changes"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return draft->done; }, 2000));
}

// A secret that yields no key is refused with a clear text under the field;
// nothing is stored and the form keeps what was typed.
TEST_F(RecordEditScreenTest, SecretThatIsNotBase32IsRefused)
{
    auto outcome = openEditor();
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    type(u"input_account_name"_s, u"broken"_s);
    // The Base32 alphabet is A to Z and 2 to 7, so "0", "1", "8" and "!" do not belong to it.
    type(u"input_secret_key"_s, u"ABC-018!"_s);
    const int before = int(controller().records().size());
    click(u"btn_save_credential"_s);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // top() fails the test if the label is missing, so the label has to exist in the form
            // beforehand and merely become visible.
            auto *shown = top<QLabel>(u"input_secret_key_error"_s);
            return shown && shown->isVisible();
        },
        5000));
    // Kept as a pointer, because the same label is checked again after the secret has been mended.
    auto *error = top<QLabel>(u"input_secret_key_error"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(controller().records().size(), before);
    EXPECT_EQ(top<QLineEdit>(u"input_secret_key"_s)->text(), u"ABC-018!"_s);

    // Mended, the record saves and shows codes.
    type(u"input_secret_key"_s, u"GEZDGNBVGY3TQOJQ"_s);
    // Checked without waiting: typing into the field has to hide the error at once, before another
    // save is tried.
    EXPECT_FALSE(error->isVisible());
    click(u"btn_save_credential"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    ASSERT_TRUE(storedNamed(u"broken"_s).has_value());
}

// Changing one field of a stored record must update that record: the id stays the same, and so
// does the creation time, 2023-04-05 06:07:08 UTC, rather than being set to the time of the save.
TEST_F(RecordEditScreenTest, EditingKeepsTheCreationTime)
{
    const std::optional<TotpRecord> old = storedNamed(u"old"_s);
    ASSERT_TRUE(old && old->createdAt());
    auto outcome = openEditor(*old);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    type(u"input_issuer"_s, u"Renamed"_s);
    click(u"btn_save_credential"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    const std::optional<TotpRecord> edited = storedNamed(u"old"_s);
    ASSERT_TRUE(edited && edited->createdAt());
    EXPECT_EQ(edited->issuer(), u"Renamed"_s);
    // Both sides are converted to UTC, so the comparison is about the same moment and not about
    // the time zone it is kept in.
    EXPECT_EQ(edited->createdAt()->toUTC(), old->createdAt()->toUTC());
    EXPECT_EQ(edited->id(), old->id());
}

// 7 digits from older data show as 6 in the advanced dialog, and confirming
// it keeps what it showed.
TEST_F(RecordEditScreenTest, AdvancedDialogShowsNormalisedDigits)
{
    auto outcome = openEditor(TotpRecord().copyWith(
        {.name = u"legacy"_s, .secret = u"JBFHX9CSUMMI2IFV"_s, .digits = 7, .algorithm = TotpAlgorithm::sha256}));
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    // Settings other than the usual show under the secret.
    auto *spec = top<QLabel>(u"totp_advanced_spec"_s);
    // A fatal check, because this pointer is used again after the dialogs have closed.
    ASSERT_NE(spec, nullptr);
    EXPECT_TRUE(spec->isVisible());
    // The record was opened with 7 digits, yet the summary already says 6: the value is normalised
    // for display before the advanced dialog has been opened. The period is not checked here, so
    // only the start of the text is compared.
    EXPECT_TRUE(spec->text().startsWith(u"SHA-256 · 6 digits"_s)) << spec->text().toStdString();
    trigger(u"btn_totp_advanced"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_warning"_s));
    click(u"advanced_warning_cancel"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    trigger(u"btn_totp_advanced"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_warning"_s)) << "a cancelled warning asks again";
    click(u"advanced_warning_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"advanced_totp_overlay"_s));
    EXPECT_EQ(top<QComboBox>(u"advanced_digits"_s)->currentData().toInt(), 6);
    EXPECT_EQ(top<QComboBox>(u"advanced_algorithm"_s)->currentText(), u"SHA-256"_s);
    // 9 is too short and 121 is just over the limit, since 120 is accepted below; then come an
    // empty field and "3O", which ends in the letter O and not in a zero. A refused value keeps
    // the dialog open, so the next one can be typed into the same field.
    for (const QString &bad : {u"9"_s, u"121"_s, u""_s, u"3O"_s}) {
        type(u"advanced_period"_s, bad);
        click(u"advanced_confirm"_s);
        EXPECT_TRUE(top<QLabel>(u"advanced_period_error"_s)->isVisible()) << bad.toStdString();
    }
    type(u"advanced_period"_s, u"120"_s);
    click(u"advanced_confirm"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    // The same label, updated by the confirmed dialog, now names the period as well.
    EXPECT_EQ(spec->text(), u"SHA-256 · 6 digits · 120s"_s);
    trigger(u"btn_totp_advanced"_s);
    // No warning in between this time. A confirmed warning is remembered for this editor, while
    // the cancelled one above was not.
    ASSERT_TRUE(waitTopIs(u"advanced_totp_overlay"_s)) << "the warning shows once per editor";
    EXPECT_EQ(top<QLineEdit>(u"advanced_period"_s)->text(), u"120"_s);
    click(u"advanced_cancel"_s);
    ASSERT_TRUE(waitTopIs(u"record_edit_overlay"_s));
    click(u"btn_save_credential"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 5000));
    const std::optional<TotpRecord> stored = storedNamed(u"legacy"_s);
    ASSERT_TRUE(stored);
    // The 7 from the older data is gone for good after the save: the digits shown in the confirmed
    // dialog are what gets stored.
    EXPECT_EQ(stored->digits(), 6);
    EXPECT_EQ(stored->period(), 120);
}

// The picker's answer has three forms: a key for a chosen icon, an empty string for "detect it
// automatically", and no value when it is dismissed. The test covers the last two, along with how
// search and category work together.
TEST_F(RecordEditScreenTest, IconPickerSearchAndAutoDetect)
{
    auto picked = std::make_shared<Outcome<QString>>();
    running.push_back(record(IconPickerSheet::show(host, u"github"_s), picked));
    ASSERT_TRUE(waitTopIs(u"adaptive_modal_sheet"_s));
    auto *sheet = top<IconPickerSheet>(u"icon_picker_sheet"_s);
    const qsizetype all = sheet->shownKeys().size();
    // The search ignores spaces around the word and letter case: "  WECHAT " finds the key
    // "wechat".
    type(u"icon_picker_search"_s, u"  WECHAT "_s);
    EXPECT_TRUE(sheet->shownKeys().contains(u"wechat"_s));
    EXPECT_LT(sheet->shownKeys().size(), all);
    // Search and category apply together. The search text is still there, and "wechat" is not in
    // this category, so nothing remains and the empty notice shows.
    click(u"icon_category_3"_s); // developer
    EXPECT_TRUE(sheet->shownKeys().isEmpty());
    EXPECT_TRUE(top<QLabel>(u"icon_picker_empty"_s)->isVisible());
    // Category 0 does not narrow the list, so the search alone decides again.
    click(u"icon_category_0"_s);
    EXPECT_TRUE(sheet->shownKeys().contains(u"wechat"_s));
    click(u"icon_picker_auto_detect"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked->done; }, 2000));
    // An optional without a value is not equal to a string, so this passes only if the picker
    // answered, and answered with empty text.
    EXPECT_EQ(picked->value, QString());

    auto plain = std::make_shared<Outcome<QString>>();
    running.push_back(record(IconPickerSheet::show(host, QString()), plain));
    ASSERT_TRUE(waitTopIs(u"adaptive_modal_sheet"_s));
    // With no icon chosen beforehand there is nothing to reset, so the button must not exist.
    // findChild is used because top() would report its absence as a failure.
    EXPECT_EQ(OverlayEntry::topOf(host)->findChild<QWidget *>(u"icon_picker_auto_detect"_s), nullptr);
    QTest::keyClick(top<QLineEdit>(u"icon_picker_search"_s), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain->done; }, 2000));
    EXPECT_FALSE(plain->value.has_value());
}

// Opens the picker in two languages and three window sizes, six times in total, and checks the
// geometry of the category chips: inside the sheet, at least as wide as their labels need, not
// overlapping, and above the icon grid.
TEST_F(RecordEditScreenTest, IconCategoryChipsStayWholeInANarrowWindow)
{
    for (const QString &language : {u"en"_s, u"zh"_s}) {
        for (const QSize size : {QSize(440, 700), QSize(360, 640), QSize(960, 680)}) {
            SCOPED_TRACE(language.toStdString() + " " + std::to_string(size.width()));
            window->resize(size);
            // The language is set before the sheet is opened, so its labels, and with them the
            // chip widths, are built in that language.
            AppLocalizationsDelegate::install(window.get(), QLocale(language));
            QCoreApplication::processEvents();
            auto picked = std::make_shared<Outcome<QString>>();
            running.push_back(record(IconPickerSheet::show(host, QString()), picked));
            ASSERT_TRUE(waitTopIs(u"adaptive_modal_sheet"_s));
            auto *sheet = top<IconPickerSheet>(u"icon_picker_sheet"_s);
            // The sheet slides in, so positions are measured once its opening animation has
            // reached the end.
            ASSERT_TRUE(QTest::qWaitFor([&] { return OverlayEntry::topOf(host)->progress() >= 1.0; }, 5000));
            QList<QRect> taken;
            for (int i = 0; i < 5; ++i) {
                const QString name = u"icon_category_"_s + QString::number(i);
                auto *chip = top<QPushButton>(name);
                ASSERT_NE(chip, nullptr);
                // Translated into the sheet's coordinates, so that chips with different parents
                // could still be compared with each other and with the sheet.
                const QRect rect(chip->mapTo(sheet, QPoint()), chip->size());
                EXPECT_TRUE(chip->isVisible()) << name.toStdString();
                EXPECT_TRUE(sheet->rect().contains(rect)) << name.toStdString() << " runs past the sheet";
                EXPECT_GE(chip->width(), chip->sizeHint().width()) << name.toStdString() << " is squeezed";
                // Nothing clips it (the sheet may still be sliding in).
                EXPECT_TRUE(QTest::qWaitFor([&] { return chip->visibleRegion().boundingRect() == chip->rect(); }, 2000))
                    << name.toStdString();
                // Comparing with the chips already collected is enough: by the last chip, each
                // pair has been checked once.
                for (const QRect &other : taken)
                    EXPECT_FALSE(other.intersects(rect)) << name.toStdString();
                taken << rect;
                QTest::mouseClick(chip, Qt::LeftButton);
                EXPECT_TRUE(chip->isChecked()) << name.toStdString();
            }
            // The grid starts below the last line of chips.
            click(u"icon_category_0"_s);
            auto *grid = top<QWidget>(u"icon_cell_google"_s);
            ASSERT_NE(grid, nullptr);
            for (const QRect &chip : taken)
                EXPECT_LT(chip.bottom(), grid->mapTo(sheet, QPoint()).y());
            click(u"icon_picker_close"_s);
            ASSERT_TRUE(QTest::qWaitFor([&] { return picked->done; }, 2000));
            // The closed sheet must be gone before the next round, which looks up widgets with the
            // same names.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// Follows the password through changes of length and character sets, each of which has to show in
// a newly generated password at once, up to the confirm button that returns the password on
// display.
TEST_F(RecordEditScreenTest, GeneratorLengthSetsAndPickerAnswer)
{
    auto picked = std::make_shared<Outcome<QString>>();
    running.push_back(record(PasswordGeneratorSheet::show(host, true), picked));
    ASSERT_TRUE(waitTopIs(u"adaptive_modal_sheet"_s));
    auto *sheet = top<PasswordGeneratorSheet>(u"password_generator_sheet"_s);
    EXPECT_EQ(sheet->password().size(), 16);
    EXPECT_EQ(top<QLabel>(u"generator_strength"_s)->text().contains(u"Strong"_s), true);
    click(u"generator_length_plus"_s);
    EXPECT_EQ(sheet->password().size(), 17);
    // Going from 17 to 6 takes 11 steps of one; the other 19 clicks must have no effect, which
    // shows that 6 is the lower limit.
    for (int i = 0; i < 30; ++i)
        click(u"generator_length_minus"_s);
    EXPECT_EQ(sheet->password().size(), 6);
    EXPECT_FALSE(top<QPushButton>(u"generator_length_minus"_s)->isEnabled());
    // Switches off three of the four sets, leaving digits as the last one.
    for (const QString &set : {u"generator_set_uppercase"_s, u"generator_set_lowercase"_s, u"generator_set_symbols"_s})
        click(set);
    click(u"generator_set_digits"_s); // the last one stays on
    EXPECT_TRUE(sheet->options().digits);
    // With digits as the single set, the characters come from 2 to 9; 0 and 1 must not appear.
    for (QChar c : sheet->password())
        EXPECT_TRUE(c >= u'2' && c <= u'9');
    // Copied before confirming, because the sheet closes and must not be asked afterwards.
    const QString shown = sheet->password();
    click(u"generator_confirm"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked->done; }, 2000));
    EXPECT_EQ(picked->value, shown);
}

// The copy shows its check mark only when the clipboard took the password.
TEST_F(RecordEditScreenTest, GeneratorCopiedStateOnlyAfterASuccessfulWrite)
{
    for (const bool writable : {true, false}) {
        FakeDeviceHost noHost; // answers nothing: the guard writes locally
        ClipboardGuardService::Dependencies dependencies;
        dependencies.messenger = noHost.messenger();
        // Stands in for the system clipboard. The lambdas share ownership of it, so it stays valid
        // for as long as the service keeps them.
        auto clipboard = std::make_shared<QString>();
        dependencies.clipboard.readText = [clipboard] { return *clipboard; };
        dependencies.clipboard.writeText = [clipboard, writable](const QString &text) {
            // In the second run the write is silently dropped, so reading back still gives the
            // empty text. The sheet must notice that and not claim a copy.
            if (writable) *clipboard = text;
        };
        // The service has to be replaced before copy() is called, or the copy would go through the
        // previous dependencies.
        ClipboardGuardService::resetInstanceForTesting(dependencies);
        auto *sheet = new PasswordGeneratorSheet(true, host);
        // The class has its own static show(), which hides the one inherited from QWidget, so the
        // base version must be named explicitly.
        sheet->QWidget::show();
        sheet->copy();
        // copy() returns before the write is finished; the mark can be judged once no work owned
        // by the sheet is running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ownedWorkRunning(sheet) == 0; }, 5000));
        EXPECT_EQ(sheet->isCopied(), writable) << writable;
        EXPECT_EQ(*clipboard == sheet->password(), writable);
        if (writable) {
            sheet->regenerate();
            EXPECT_FALSE(sheet->isCopied()) << "a new password drops the mark";
        }
        // The host is the parent and would otherwise keep this sheet until the end of the test,
        // beside the one from the next round.
        delete sheet;
    }
}

// The strength bar's colours change over 250 ms and a character set card
// turns off over 180 ms: half way each shows neither the old nor the new look.
TEST_F(RecordEditScreenTest, GeneratorStrengthBarAndSetCardsChangeGradually)
{
    auto *sheet = new PasswordGeneratorSheet(true, host);
    // A fixed size keeps the grabbed images comparable.
    sheet->resize(540, 720);
    sheet->QWidget::show();
    QCoreApplication::processEvents();
    auto *bar = sheet->findChild<QWidget *>(u"generator_strength_bar"_s);
    auto *card = sheet->findChild<QAbstractButton *>(u"generator_set_symbols"_s);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(card, nullptr);
    const struct
    {
        QWidget *widget;
        int duration;
        std::function<void()> change;
    } cases[] = {
        {bar, 250, [sheet] { sheet->setLength(6); }},
        {card, 180, [sheet] { sheet->toggle(PasswordCharSet::symbols); }},
    };
    for (const auto &c : cases) {
        auto *animation = c.widget->findChild<QVariantAnimation *>();
        ASSERT_NE(animation, nullptr) << c.widget->objectName().toStdString();
        EXPECT_EQ(animation->duration(), c.duration);
        const QImage before = c.widget->grab().toImage();
        c.change();
        // The change has to start the animation within the call itself, since no events are
        // processed in between.
        ASSERT_EQ(animation->state(), QAbstractAnimation::Running) << c.widget->objectName().toStdString();
        // Paused so that the clock cannot move it; from here on the test sets the position itself,
        // and the result does not depend on the speed of the machine.
        animation->pause();
        animation->setCurrentTime(0);
        // At time 0 the widget must look exactly as before the change, which rules out a jump at
        // the start.
        EXPECT_EQ(c.widget->grab().toImage(), before) << c.widget->objectName().toStdString();
        animation->setCurrentTime(c.duration);
        const QImage after = c.widget->grab().toImage();
        EXPECT_NE(after, before) << c.widget->objectName().toStdString();
        // Half way is 125 ms for the bar and 90 ms for the card. The end image is taken first
        // because this one is compared with both ends.
        animation->setCurrentTime(c.duration / 2);
        const QImage halfway = c.widget->grab().toImage();
        EXPECT_NE(halfway, before) << c.widget->objectName().toStdString();
        EXPECT_NE(halfway, after) << c.widget->objectName().toStdString();
        animation->stop();
    }
    EXPECT_FALSE(sheet->options().symbols);
    delete sheet;
}

// Tab walks the custom field dialog in the order of the form.
TEST_F(RecordEditScreenTest, TheCustomFieldDialogTabsThroughItsFormInOrder)
{
    auto field = std::make_shared<Outcome<CustomFieldEditResult>>();
    running.push_back(record(CustomFieldEditDialog::show(host, std::nullopt), field));
    ASSERT_TRUE(waitTopIs(u"custom_field_overlay"_s));
    auto *name = top<QLineEdit>(u"custom_field_name_input"_s);
    // The dialog focuses the name field by itself; walking before that has happened would start
    // from the wrong widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 2000));
    QStringList walked{QApplication::focusWidget()->objectName()};
    // The start plus five Tab presses gives six names, and the sixth equals the first, so the walk
    // also proves that focus wraps round within the dialog.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(walked, (QStringList{u"custom_field_name_input"_s, u"custom_field_type_dropdown"_s,
                                   u"custom_field_value_text_input"_s, u"custom_field_save_button"_s,
                                   u"custom_field_close"_s, u"custom_field_name_input"_s}));
    // Closes the overlay directly, without going through a button, and the dialog's task must
    // still finish.
    Overlay::close(OverlayEntry::topOf(host));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->done; }, 2000));
}

// The note editor and the custom field dialog ask before dropping input, and
// a click outside that question does not answer it.
TEST_F(RecordEditScreenTest, SmallEditorsAskBeforeDroppingInput)
{
    auto notes = std::make_shared<Outcome<QString>>();
    running.push_back(record(NoteEditDialog::show(host, u"codes"_s), notes));
    ASSERT_TRUE(waitTopIs(u"note_edit_overlay"_s));
    EXPECT_EQ(top<QLabel>(u"note_dialog_counter"_s)->text(), u"5 characters"_s);
    click(u"note_dialog_clear"_s);
    EXPECT_EQ(top<QLabel>(u"note_dialog_counter"_s)->text(), u"0 characters"_s);
    click(u"note_dialog_cancel_button"_s);
    ASSERT_TRUE(waitTopIs(u"discard_notes"_s));
    // Unlike the editor's question, where a click outside means "keep editing", this one has to
    // stay open until a button is chosen.
    QTest::mouseClick(OverlayEntry::topOf(host), Qt::LeftButton, {}, QPoint(3, 3));
    // Whatever the click set off is queued by now.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitTopIs(u"discard_notes"_s)) << "a click outside does not answer";
    click(u"discard_notes_continue"_s);
    ASSERT_TRUE(waitTopIs(u"note_edit_overlay"_s));
    click(u"note_dialog_save_button"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->done; }, 2000));
    // Equality with an empty string needs a value to be present, so a cancelled dialog, which
    // gives none, would fail here.
    EXPECT_EQ(notes->value, QString()) << "a cleared note saves as empty text, not none";

    auto field = std::make_shared<Outcome<CustomFieldEditResult>>();
    running.push_back(record(CustomFieldEditDialog::show(host, std::nullopt), field));
    ASSERT_TRUE(waitTopIs(u"custom_field_overlay"_s));
    // A name made of spaces counts as empty and is refused.
    type(u"custom_field_name_input"_s, u"   "_s);
    click(u"custom_field_save_button"_s);
    EXPECT_TRUE(top<QLabel>(u"custom_field_name_error"_s)->isVisible());
    // Typed directly, not through type(), which would clear the field first: a single added
    // character must be enough to hide the error.
    QTest::keyClicks(top<QLineEdit>(u"custom_field_name_input"_s), u"x"_s);
    EXPECT_FALSE(top<QLabel>(u"custom_field_name_error"_s)->isVisible());
    QTest::keyClick(top<QLineEdit>(u"custom_field_name_input"_s), Qt::Key_Escape);
    ASSERT_TRUE(waitTopIs(u"discard_field"_s));
    click(u"discard_field_discard"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->done; }, 2000));
    EXPECT_FALSE(field->value.has_value());
}

} // namespace
