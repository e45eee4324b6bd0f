// The record editor, its dialogs and the record's own dialogs (fullscreen
// code, QR, the delete question) stay open while the language and the theme
// change, as the settings page changes them: every word switches at once,
// what the user typed stays, and no colour of the theme left remains.
#include "editor_session_fixture.h"

#include "core/localization/app_localizations_delegate.h"
#include "core/services/security/app_lifecycle.h"
#include "core/utils/detached_task.h"
#include "core/utils/password_generator.h"
#include "features/session/session_controller.h"
#include "features/totp/add/home_quick_action_sheet.h"
#include "features/totp/edit/record_edit_screen.h"
#include "features/totp/fullscreen/totp_fullscreen_dialog.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "support/demo_session.h"
#include "support/fake_timers.h"
#include "support/wait_until.h"
#include "widgets/app_icons.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/table_text.h"
#include "widgets/theme/app_theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// freshWindow() starts each window in English, so switchAndCheck() goes to Chinese first: the
// other order would make its first step no switch at all.
const QLocale kLiveEditorZh(QLocale::Chinese, QLocale::China);
const QLocale kLiveEditorEn(QLocale::English, QLocale::UnitedStates);

// What of a widget (or an action) a check reads.
enum class LiveRead { text, button, placeholder, accessibleName, toolTip, secondItem };

// One expectation: find the object by name, read one aspect of it, compare. The expected text is
// kept as a TableText, made from a member of AppLocalizations or a lambda, and is resolved only
// once the locale is known, so one row serves both languages.
struct LiveCheck
{
    QString objectName;
    LiveRead read;
    TableText expected;
};

// Something the user typed or chose, which no switch may touch.
struct LiveKept
{
    QString objectName;
    QString text;
};

// Takes a QObject because some names belong to a QAction, which is no widget; the two casts at the
// top leave null for whichever kind it isn't. Text and button are read alike here: they differ
// only in how switchAndCheck() prepares the expected string.
QString liveEditorRead(QObject *object, LiveRead read)
{
    auto *widget = qobject_cast<QWidget *>(object);
    auto *action = qobject_cast<QAction *>(object);
    switch (read) {
    case LiveRead::text:
    case LiveRead::button:
        if (auto *label = qobject_cast<QLabel *>(object)) return label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(object)) return button->text();
        if (auto *edit = qobject_cast<QLineEdit *>(object)) return edit->text();
        if (auto *edit = qobject_cast<QPlainTextEdit *>(object)) return edit->toPlainText();
        break;
    case LiveRead::placeholder:
        if (auto *edit = qobject_cast<QLineEdit *>(object)) return edit->placeholderText();
        if (auto *edit = qobject_cast<QPlainTextEdit *>(object)) return edit->placeholderText();
        break;
    case LiveRead::accessibleName:
        if (widget) return widget->accessibleName();
        break;
    case LiveRead::toolTip:
        if (widget) return widget->toolTip();
        if (action) return action->toolTip();
        break;
    case LiveRead::secondItem:
        // Index 1 is the second entry. It is read instead of the current one so that a check
        // doesn't depend on what is selected, and it shows that the list's entries were translated
        // too.
        if (auto *box = qobject_cast<QComboBox *>(object)) return box->itemText(1);
        break;
    }
    // A wrong pairing of object and aspect gives this marker and not an empty string, so it fails
    // the comparison visibly even where an empty text is expected.
    return u"(nothing to read)"_s;
}

// The colours of the brightness left that the other one does not share.
QStringList liveEditorColoursOnlyOf(bool dark)
{
    // QColor::name() gives lower-case #rrggbb without alpha, the form that the style sheets are
    // searched for.
    const auto names = [](const AppColors &c) {
        return QStringList{c.accentContainer.name(), c.background.name(), c.surface.name(),
                           c.surfaceVariant.name(),  c.text.name(),       c.textMuted.name(),
                           c.outline.name(),         c.link.name()};
    };
    // A colour that both themes use proves nothing when found, so it is dropped. If dark had A and
    // B and light had B and C, the result for dark would be A alone.
    const QStringList other = names(AppTheme::colors(!dark));
    QStringList only;
    for (const QString &name : names(AppTheme::colors(dark))) {
        if (!other.contains(name)) only.append(name);
    }
    return only;
}

// Shown widgets under `root` whose own style sheet still holds a colour only
// the brightness left has.
QStringList liveEditorStaleSheets(QWidget *root, bool nowDark)
{
    // The theme left is the opposite of the one now applied: after a switch to dark, the colours
    // only light has are searched for.
    const QStringList left = liveEditorColoursOnlyOf(!nowDark);
    QStringList stale;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // Tests visibility relative to root, so a widget hidden by itself or by a parent below
        // root is passed over. A view must therefore be open before the switch for its sheets to
        // be checked.
        if (!widget->isVisibleTo(root)) continue;
        // Lower-cased to match the names from QColor::name(); a sheet that spells a colour as
        // #AABBCC would otherwise slip through.
        const QString sheet = widget->styleSheet().toLower();
        for (const QString &name : left) {
            // Reports widget and colour together, so a sheet holding two old colours gives two
            // entries. Only the widget's own sheet is read, not what it inherits from a parent.
            if (sheet.contains(name)) stale << widget->objectName() + u": "_s + name;
        }
    }
    return stale;
}

// The colour of the most opaque pixel of an icon: the colour it is drawn in.
QColor liveEditorIconColour(const QIcon &icon)
{
    // ARGB32 holds colours that are not multiplied by alpha, so a half-covered edge pixel still
    // tells the drawing colour instead of a darkened one.
    const QImage image = icon.pixmap(QSize(20, 20)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Strictly greater, so the first of several equally opaque pixels wins. A fully
            // transparent icon never replaces the start value and comes out as black once alpha is
            // set to 255.
            if (pixel.alpha() > best.alpha()) best = pixel;
        }
    best.setAlpha(255);
    return best;
}

bool liveEditorNear(const QColor &a, const QColor &b)
{
    // Allows 3 steps per channel for the rounding that blending with alpha brings: 120 matches 117
    // to 123, but not 124.
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// Each part feeds a check further down. The credential id ends up in the name
// remove_passkey_cred-live, the single passkey gives the "(1)" in the section title, the hidden
// PIN is custom field 0, and Desk without a value is field 1, whose row shows the text for an
// empty value. Changing a value here means changing the expected texts and object names as well.
TotpRecord liveEditorRichRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"cred-live"_s;
    passkey.rpId = u"github.com"_s;
    passkey.rpName = u"GitHub"_s;
    passkey.userName = u"octocat"_s;
    return TotpRecord().copyWith(
        {.name = u"octocat@example.com"_s,
         .issuer = u"GitHub"_s,
         .secret = u"JBFHX9CSUMMI2IFV"_s,
         .password = u"correct horse"_s,
         .notes = u"recovery codes"_s,
         .folder = u"Work"_s,
         .customFields =
             QList<VaultCustomField>{VaultCustomField(u"field_1"_s, u"PIN"_s, u"4821"_s, VaultCustomFieldType::hidden),
                                     VaultCustomField(u"field_2"_s, u"Desk"_s, QString(), VaultCustomFieldType::text)},
         .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)}});
}

class EditorLiveSwitchTest : public EditorSessionFixture
{
protected:
    // The light theme is applied before the session and the window exist, so the first views are
    // built in a known theme. The second record adds another service and another folder, Personal,
    // beside the Work of the rich one.
    void SetUp() override
    {
        EditorSessionFixture::SetUp();
        AppTheme::apply(qApp, AppThemeMode::light);
        DemoSession::Options options;
        options.records = {liveEditorRichRecord(), TotpRecord().copyWith({.name = u"alice@example.com"_s,
                                                                          .issuer = u"Google"_s,
                                                                          .secret = u"GEZDGNBVGY3TQOJQ"_s,
                                                                          .folder = u"Personal"_s})};
        session = std::make_unique<DemoSession>(options);
        freshWindow();
    }

    // A new window in English over the same session: the views of an earlier
    // case go with the old one.
    void freshWindow()
    {
        // Run by SetUp() and again by the cases that loop. The toast is hidden while the old
        // window still exists; after that the window goes, and with it host and the overlays on
        // it.
        AppToast::hide();
        window.reset();
        // Objects given to deleteLater() are normally freed by an event loop. Sending their
        // deletion here removes them now, before the next window is built, so nothing of the last
        // case lingers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = std::make_unique<QWidget>();
        window->resize(960, 680);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(window.get());
        // Marks the widget that the overlays are opened on; waitTop() and named() look for the top
        // overlay on this same widget.
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        AppLocalizationsDelegate::install(window.get(), kLiveEditorEn);
        window->show();
        // Keyboard focus in the new window depends on its being the active one, and the cases set
        // focus on line edits and send them key clicks.
        QApplication::setActiveWindow(window.get());
        // A failed ASSERT leaves only this method, not the test that called it. The looping tests
        // therefore look at HasFatalFailure() before they go on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The theme belongs to the whole application, so a test that ended or stopped in dark would
    // hand that to the next one.
    void TearDown() override
    {
        AppTheme::apply(qApp, AppThemeMode::light);
        EditorSessionFixture::TearDown();
    }

    // Opens the editor on the stored rich record.
    void openEditor()
    {
        // Takes the record from the controller rather than from liveEditorRichRecord(), so the
        // editor works on the copy the session holds. The search goes by name and makes no
        // assumption about the order of the records.
        std::optional<TotpRecord> initial;
        for (const TotpRecord &r : session->controller().records())
            if (r.name() == u"octocat@example.com"_s) initial = r;
        ASSERT_TRUE(initial);
        // The lambda captures nothing on purpose: it is a temporary that dies at the end of this
        // statement, while the coroutine lives on until the editor closes. Parameters are kept in
        // the coroutine's own frame. The controller is passed by reference, so the session has to
        // outlive the editor.
        startDetached(
            [](QWidget *over, SessionController &controller, std::optional<TotpRecord> record) -> QCoro::Task<> {
                co_await RecordEditScreen::show(over, controller, std::move(record));
            }(host, session->controller(), initial),
            "live switch editor");
        ASSERT_TRUE(waitTop(u"record_edit_overlay"_s));
    }

    // Polls until the top overlay has this name and isn't closing. Both parts matter where one
    // overlay gives way to another, as with the advanced settings: a view on its way out must not
    // pass for the one expected.
    bool waitTop(const QString &overlayName)
    {
        // The top entry is looked up anew on each poll, since the stack can change between two of
        // them.
        return testsupport::waitUntil([&] {
            OverlayEntry *entry = OverlayEntry::topOf(host);
            return entry && entry->objectName() == overlayName && !entry->isClosing();
        });
    }

    // The object of that name in the top overlay, else anywhere under the host.
    QObject *named(const QString &name)
    {
        // The top overlay comes first because views may share object names. The fallback reaches
        // what lies beneath: with the discard question on top, input_issuer is still found in the
        // editor under it.
        if (OverlayEntry *entry = OverlayEntry::topOf(host)) {
            if (QObject *found = entry->findChild<QObject *>(name)) return found;
        }
        return host->findChild<QObject *>(name);
    }

    // For real buttons. A mouse click goes to the middle of the widget, so it waits until the
    // button is visible and the layout has given it a size.
    void click(const QString &name)
    {
        auto *button = qobject_cast<QAbstractButton *>(named(name));
        ASSERT_TRUE(button) << name.toStdString();
        ASSERT_EVENTUALLY(button->isVisible() && !button->rect().isEmpty());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // For names that belong to a QAction, such as btn_totp_advanced and btn_password_generator.
    // click() would fail on these, as its cast to QAbstractButton gives null.
    void trigger(const QString &name)
    {
        auto *action = qobject_cast<QAction *>(named(name));
        ASSERT_TRUE(action) << name.toStdString();
        action->trigger();
    }

    // Sends real key events after clearing the field, so the view reacts as it does to a user. An
    // empty text just leaves the field cleared, which the first editor case uses to provoke its
    // error.
    void type(const QString &name, const QString &text)
    {
        auto *edit = qobject_cast<QLineEdit *>(named(name));
        ASSERT_TRUE(edit) << name.toStdString();
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Switches the window's language as the settings page does and checks
    // every text in it; what was typed stays as it was.
    void switchAndCheck(const QList<LiveCheck> &checks, const QList<LiveKept> &kept)
    {
        // Two switches per view, to Chinese and back. The way back catches a text that is
        // translated once and then stays, which a single switch would not show.
        for (const QLocale &locale : {kLiveEditorZh, kLiveEditorEn}) {
            SCOPED_TRACE(locale.name().toStdString());
            AppLocalizationsDelegate::install(window.get(), locale);
            // Lets events posted by the switch be handled before the texts are read.
            QCoreApplication::processEvents();
            // The expected texts come from a table built for this locale and not from the window,
            // so a window that failed to switch can't agree with itself.
            const AppLocalizations texts(locale);
            for (const LiveCheck &check : checks) {
                // Looked up again after each switch and not kept from before, since a view is free
                // to rebuild its widgets and an old pointer could then dangle.
                QObject *object = named(check.objectName);
                ASSERT_TRUE(object) << check.objectName.toStdString();
                QString expected = check.expected.in(texts);
                // The one place where LiveRead::button differs from LiveRead::text: the expected
                // string goes through buttonLabel() first. A check that picks the wrong kind may
                // fail although the translation is right.
                if (check.read == LiveRead::button) expected = buttonLabel(expected);
                EXPECT_EQ(liveEditorRead(object, check.read).toStdString(), expected.toStdString())
                    << check.objectName.toStdString();
            }
            for (const LiveKept &k : kept) {
                QObject *object = named(k.objectName);
                ASSERT_TRUE(object) << k.objectName.toStdString();
                EXPECT_EQ(liveEditorRead(object, LiveRead::text).toStdString(), k.text.toStdString())
                    << k.objectName.toStdString();
            }
        }
    }

    // Owned by window through the parent relation. freshWindow() deletes the old one and sets this
    // anew, so a pointer to host or its children must not be kept across that call.
    QWidget *host = nullptr;
};

using Texts = AppLocalizations;

} // namespace

// Each of the editor's views open in turn: the language switches to Chinese
// and back, and every label, button, placeholder, tooltip, shown error and
// derived text is in the language of the moment.
TEST_F(EditorLiveSwitchTest, EveryEditorViewFollowsALanguageSwitch)
{
    // Covers three kinds of state: an issuer that was typed, a password that came with the record
    // and was left alone, and an account name that was emptied and has to stay empty.
    const QList<LiveKept> typedInTheEditor{{u"input_issuer"_s, u"Typed Inc"_s},
                                           {u"input_password"_s, u"correct horse"_s},
                                           {u"input_account_name"_s, QString()}};
    // Must equal the notes of liveEditorRichRecord(): the counter is checked against its size, 8 +
    // 1 + 5 = 14 characters, and the editor against the text itself.
    const QString notes = u"recovery codes"_s;
    struct Case
    {
        const char *name;
        std::function<void()> open;
        QList<LiveCheck> checks;
        QList<LiveKept> kept;
    };
    // The open steps are stored as lambdas and run later, one at a time, each on a fresh editor.
    // No case may count on what an earlier one typed.
    const QList<Case> cases{
        {"the editor with an error shown",
         [&] {
             // Saving with an empty account name is refused, which keeps the editor open and
             // brings up the error that the language switch then has to translate.
             type(u"input_issuer"_s, u"Typed Inc"_s);
             type(u"input_account_name"_s, QString());
             click(u"btn_save_credential"_s);
             ASSERT_EVENTUALLY(qobject_cast<QWidget *>(named(u"input_account_name_error"_s))->isVisible());
         },
         {{u"record_edit_title"_s, LiveRead::text, &Texts::editCredentialTitle},
          {u"input_account_name"_s, LiveRead::placeholder, &Texts::accountNameHint},
          {u"input_account_name"_s, LiveRead::accessibleName, &Texts::accountNameRequired},
          {u"input_account_name_error"_s, LiveRead::text, &Texts::accountNameEmptyError},
          {u"input_issuer"_s, LiveRead::placeholder, &Texts::serviceProviderHint},
          {u"input_folder"_s, LiveRead::placeholder, &Texts::folderHint},
          {u"record_edit_preview_subtitle"_s, LiveRead::text, &Texts::accountNamePlaceholder},
          {u"btn_password_generator"_s, LiveRead::toolTip, &Texts::usePasswordGenerator},
          {u"btn_password_visibility"_s, LiveRead::toolTip, &Texts::showPassword},
          {u"btn_totp_advanced"_s, LiveRead::toolTip, &Texts::totpAdvancedDialogTitle},
          {u"btn_edit_close"_s, LiveRead::toolTip, &Texts::close},
          {u"btn_edit_icon"_s, LiveRead::toolTip, &Texts::selectIcon},
          {u"open_notes_button"_s, LiveRead::accessibleName, &Texts::secureNotes},
          {u"custom_field_item_1"_s, LiveRead::text, &Texts::emptyValue},
          {u"add_custom_field_button"_s, LiveRead::text, &Texts::addCustomField},
          {u"passkey_section_title"_s, LiveRead::text,
           [](const Texts &t) -> QString { return t.passkeys() + u" (1)"_s; }},
          {u"passkey_row_badge"_s, LiveRead::text, &Texts::passkeySignatureBadge},
          {u"remove_passkey_cred-live"_s, LiveRead::toolTip, &Texts::removePasskey},
          {u"btn_save_credential"_s, LiveRead::button, &Texts::saveChanges}},
         typedInTheEditor},
        {"the discard question",
         [&] {
             // The changed issuer is what makes closing ask; the question then lies over the
             // editor, whose field is checked as kept.
             type(u"input_issuer"_s, u"Typed Inc"_s);
             click(u"btn_edit_close"_s);
             ASSERT_TRUE(waitTop(u"discard_changes_dialog"_s));
         },
         {{u"discard_changes_dialog_title"_s, LiveRead::text, &Texts::discardChangesTitle},
          {u"discard_changes_dialog_message"_s, LiveRead::text, &Texts::discardChangesMsg},
          {u"btn_keep_editing"_s, LiveRead::button, &Texts::keepEditing},
          {u"btn_discard_changes"_s, LiveRead::button, &Texts::discardChanges}},
         {{u"input_issuer"_s, u"Typed Inc"_s}}},
        {"the advanced settings' warning",
         [&] {
             trigger(u"btn_totp_advanced"_s);
             ASSERT_TRUE(waitTop(u"advanced_warning"_s));
         },
         {{u"advanced_warning_title"_s, LiveRead::text, &Texts::totpAdvancedWarningTitle},
          {u"advanced_warning_message"_s, LiveRead::text, &Texts::totpAdvancedWarningMsg},
          {u"advanced_warning_cancel"_s, LiveRead::button, &Texts::cancel},
          {u"advanced_warning_confirm"_s, LiveRead::button, &Texts::confirm}},
         {}},
        {"the advanced settings",
         [&] {
             // The warning stands before the settings, so it has to be confirmed first. The period
             // of 45 is typed but not confirmed, which makes it state that lives only in this
             // dialog during the switch.
             trigger(u"btn_totp_advanced"_s);
             ASSERT_TRUE(waitTop(u"advanced_warning"_s));
             click(u"advanced_warning_confirm"_s);
             ASSERT_TRUE(waitTop(u"advanced_totp_overlay"_s));
             type(u"advanced_period"_s, u"45"_s);
         },
         {{u"advanced_title"_s, LiveRead::text, &Texts::totpAdvancedDialogTitle},
          {u"advanced_close"_s, LiveRead::toolTip, &Texts::close},
          {u"advanced_digits"_s, LiveRead::accessibleName, &Texts::codeDigits},
          {u"advanced_digits"_s, LiveRead::secondItem, [](const Texts &t) { return t.digitsUnit(8); }},
          {u"advanced_period"_s, LiveRead::accessibleName, &Texts::periodSecondsLabel},
          {u"advanced_cancel"_s, LiveRead::button, &Texts::cancel},
          {u"advanced_confirm"_s, LiveRead::button, &Texts::confirm}},
         {{u"advanced_period"_s, u"45"_s}}},
        {"the notes",
         [&] {
             click(u"open_notes_button"_s);
             ASSERT_TRUE(waitTop(u"note_edit_overlay"_s));
         },
         {{u"note_dialog_title"_s, LiveRead::text, &Texts::editNotes},
          {u"note_dialog_editor"_s, LiveRead::placeholder, &Texts::secureNotesHint},
          {u"note_dialog_counter"_s, LiveRead::text,
           [n = int(notes.size())](const Texts &t) { return t.notesCharacterCount(n); }},
          {u"note_dialog_paste"_s, LiveRead::button, &Texts::paste},
          {u"note_dialog_clear"_s, LiveRead::button, &Texts::clearNotes},
          {u"note_dialog_save_button"_s, LiveRead::button, &Texts::save}},
         {{u"note_dialog_editor"_s, notes}}},
        {"a custom field",
         [&] {
             // Field 0 is the hidden PIN, so the dialog opens with the masked value input; the
             // checks on the hidden input and its eye depend on that type.
             click(u"custom_field_item_0"_s);
             ASSERT_TRUE(waitTop(u"custom_field_overlay"_s));
         },
         {{u"custom_field_title"_s, LiveRead::text, &Texts::editCustomField},
          {u"custom_field_name_input"_s, LiveRead::placeholder, &Texts::fieldNameHint},
          {u"custom_field_type_dropdown"_s, LiveRead::secondItem, &Texts::typeHidden},
          {u"custom_field_value_hidden_input"_s, LiveRead::placeholder, &Texts::fieldValueHint},
          {u"custom_field_value_paste"_s, LiveRead::toolTip, &Texts::paste},
          {u"custom_field_value_eye"_s, LiveRead::toolTip, &Texts::showPassword},
          {u"custom_field_delete_button"_s, LiveRead::button, &Texts::deleteField},
          {u"custom_field_save_button"_s, LiveRead::button, &Texts::save}},
         {{u"custom_field_name_input"_s, u"PIN"_s}, {u"custom_field_value_hidden_input"_s, u"4821"_s}}},
        {"a new custom field with its error",
         [&] {
             // A new field has no name yet, so saving it at once shows the name error and leaves
             // the dialog open.
             click(u"add_custom_field_button"_s);
             ASSERT_TRUE(waitTop(u"custom_field_overlay"_s));
             click(u"custom_field_save_button"_s);
             ASSERT_EVENTUALLY(qobject_cast<QWidget *>(named(u"custom_field_name_error"_s))->isVisible());
         },
         {{u"custom_field_title"_s, LiveRead::text, &Texts::newCustomField},
          {u"custom_field_name_error"_s, LiveRead::text, &Texts::fieldNameRequired},
          {u"custom_field_value_clear"_s, LiveRead::toolTip, &Texts::clearNotes}},
         {}},
        {"the icon picker",
         [&] {
             // The icon picker, the password generator and the record's menu all use the overlay
             // name adaptive_modal_sheet. The name alone doesn't tell them apart; the fresh window
             // of each case does.
             click(u"btn_edit_icon"_s);
             ASSERT_TRUE(waitTop(u"adaptive_modal_sheet"_s));
             // The query stays as typed while the cell it found changes its label between WeChat
             // and 微信, so the search text and the result's caption are seen to be independent.
             type(u"icon_picker_search"_s, u"wechat"_s);
         },
         {{u"icon_picker_search"_s, LiveRead::placeholder, &Texts::searchIconsHint},
          {u"icon_category_0"_s, LiveRead::button, &Texts::all},
          {u"icon_category_1"_s, LiveRead::button, &Texts::catPopularBrands},
          {u"icon_picker_close"_s, LiveRead::toolTip, &Texts::close},
          {u"icon_cell_wechat"_s, LiveRead::text,
           [](const Texts &t) -> QString { return t.isZh() ? u"微信"_s : u"WeChat"_s; }}},
         {{u"icon_picker_search"_s, u"wechat"_s}}},
        {"the password generator",
         [&] {
             // Nothing is set in the generator, so the length shown is the default one, and the
             // check takes it from a default PasswordOptions rather than repeating the number.
             trigger(u"btn_password_generator"_s);
             ASSERT_TRUE(waitTop(u"adaptive_modal_sheet"_s));
         },
         {{u"generator_title"_s, LiveRead::text, &Texts::passwordGenerator},
          {u"generator_copy"_s, LiveRead::toolTip, &Texts::copyPassword},
          {u"generator_regenerate"_s, LiveRead::toolTip, &Texts::regenerate},
          {u"generator_length"_s, LiveRead::text,
           [](const Texts &t) { return t.lengthChars(PasswordOptions{}.length); }},
          {u"generator_length_slider"_s, LiveRead::accessibleName, &Texts::passwordLength},
          {u"generator_set_uppercase"_s, LiveRead::text, &Texts::uppercaseLetters},
          {u"generator_set_symbols"_s, LiveRead::text, &Texts::symbolsChars},
          {u"generator_confirm"_s, LiveRead::button, &Texts::useThisPassword}},
         {}},
        {"the question before a passkey goes",
         [&] {
             // The button's name ends in the credential id of the record's passkey, and the
             // question names its site, github.com.
             click(u"remove_passkey_cred-live"_s);
             ASSERT_TRUE(waitTop(u"home_confirm_overlay"_s));
         },
         {{u"home_confirm_title"_s, LiveRead::text, &Texts::removePasskeyConfirmTitle},
          {u"home_confirm_text"_s, LiveRead::text,
           [](const Texts &t) { return t.removePasskeyConfirmMsg(u"github.com"_s); }},
          {u"btn_confirm_cancel"_s, LiveRead::text, &Texts::cancel},
          {u"passkey_remove_confirm"_s, LiveRead::text, &Texts::deleteText}},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow();
        openEditor();
        c.open();
        // An ASSERT inside an open step ends only that lambda. Without this stop the checks would
        // run against a view that never opened. A fatal failure within switchAndCheck() is caught
        // here too, one case later.
        if (HasFatalFailure()) return;
        switchAndCheck(c.checks, c.kept);
    }
}

// A record's own dialogs, opened from its menu or the home screen: the
// fullscreen code, its QR form, the delete question with its passkey warning
// and the menu itself.
TEST_F(EditorLiveSwitchTest, ARecordsDialogsFollowALanguageSwitch)
{
    // Carries exactly one passkey, for github.com, which is where the 1 and the site name in the
    // expected delete warning come from.
    const TotpRecord withPasskeys = TotpRecord().copyWith({.id = 4,
                                                           .name = u"octocat@example.com"_s,
                                                           .issuer = u"GitHub"_s,
                                                           .secret = u"JBFHX9CSUMMI2IFV"_s,
                                                           .passkeys = liveEditorRichRecord().passkeys()});
    // The dialog gets its clock and its timers from this object instead of the system, starting at
    // 10:00:12, which is 12 seconds into a half-minute.
    FakeTimers timers(QDateTime(QDate(2026, 5, 1), QTime(10, 0, 12), Qt::UTC));
    // Handed to the dialog by address, so like the timers it has to outlive each fullscreen view
    // opened below.
    AppLifecycle lifecycle;
    const auto fullscreen = [&](bool qr) {
        TotpFullscreenDialog::Dependencies dependencies;
        dependencies.clock = timers.clock();
        dependencies.timers = timers.factory();
        dependencies.lifecycle = &lifecycle;
        // Stands in for the copy action with a task that ends at once, so no code reaches the
        // clipboard.
        dependencies.copySensitive = [](QString) -> QCoro::Task<> { co_return; };
        startDetached(TotpFullscreenDialog::show(host, withPasskeys, qr, dependencies), "live switch fullscreen");
        ASSERT_TRUE(waitTop(u"totp_fullscreen_overlay"_s));
    };
    struct Case
    {
        const char *name;
        std::function<void()> open;
        QList<LiveCheck> checks;
    };
    const QList<Case> cases{
        {"the fullscreen code",
         [&] { fullscreen(false); },
         {{u"fullscreen_countdown_label"_s, LiveRead::text, &Texts::codeValid},
          {u"btn_fullscreen_copy"_s, LiveRead::text, &Texts::copyCode},
          {u"btn_fullscreen_close"_s, LiveRead::toolTip, &Texts::close}}},
        {"the QR code",
         [&] { fullscreen(true); },
         {{u"fullscreen_qr_hint"_s, LiveRead::text, &Texts::scanQrToImportOther},
          {u"btn_fullscreen_qr_close"_s, LiveRead::text, &Texts::close},
          {u"btn_fullscreen_close"_s, LiveRead::toolTip, &Texts::close}}},
        {"the delete question with passkeys",
         [&] {
             // As in openEditor(), host and record are parameters and not captures, because the
             // coroutine outlives the lambda object. The answer is awaited and dropped: only the
             // open question matters.
             startDetached(
                 [](QWidget *over, TotpRecord r) -> QCoro::Task<> {
                     QCoro::Task<bool> asking =
                         ConfirmDialog::confirmDeleteRecord(over, std::move(r), &AppLocalizations::deleteTotpTitle);
                     co_await asking;
                 }(host, withPasskeys),
                 "live switch delete");
             ASSERT_TRUE(waitTop(u"home_confirm_overlay"_s));
         },
         {{u"home_confirm_title"_s, LiveRead::text, &Texts::deleteTotpTitle},
          {u"home_confirm_text"_s, LiveRead::text,
           [](const Texts &t) { return t.deleteTotpContent(u"GitHub"_s, u"octocat@example.com"_s); }},
          {u"delete_passkey_warning"_s, LiveRead::text,
           [](const Texts &t) { return t.deleteRecordPasskeyWarning(1, u"github.com"_s); }},
          {u"btn_confirm_delete"_s, LiveRead::text, &Texts::confirmDelete}}},
        {"the quick actions",
         [&] {
             startDetached([](QWidget *over) -> QCoro::Task<> { co_await HomeQuickActionSheet::show(over); }(host),
                           "live switch quick actions");
             ASSERT_TRUE(waitTop(u"home_quick_action_sheet_overlay"_s));
         },
         {{u"quick_actions_title"_s, LiveRead::text, &Texts::quickActions},
          {u"btn_quick_actions_close"_s, LiveRead::toolTip, &Texts::close},
          {u"btn_quick_actions_close"_s, LiveRead::accessibleName, &Texts::close}}},
        {"the record's menu",
         [&] {
             // The record is given a password for this case, so the menu belongs to an entry that
             // has both a code and a password.
             startDetached(
                 [](QWidget *over, TotpRecord r) -> QCoro::Task<> {
                     co_await ActionMenuSheet::show(over, std::move(r));
                 }(host, withPasskeys.copyWith({.password = u"pw"_s})),
                 "live switch menu");
             ASSERT_TRUE(waitTop(u"adaptive_modal_sheet"_s));
         },
         {{u"btn_action_menu_edit"_s, LiveRead::accessibleName, &Texts::edit},
          {u"btn_action_menu_fullscreen"_s, LiveRead::accessibleName, &Texts::fullscreen},
          {u"btn_action_menu_delete"_s, LiveRead::accessibleName, &Texts::deleteCredential}}},
    };
    // Unlike the editor test, no editor is opened: each dialog sits directly on the empty host.
    // Nothing is typed in them either, so the list of kept texts is empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow();
        c.open();
        if (HasFatalFailure()) return;
        switchAndCheck(c.checks, {});
    }
    // The fullscreen views go before the clock they tick with.
    freshWindow();
}

// Dark to light and back with the editor, its folder list and each dialog
// open: no view keeps a colour of the theme left, and the colours each view
// draws in are the new theme's.
TEST_F(EditorLiveSwitchTest, EveryEditorViewFollowsAThemeSwitch)
{
    struct Case
    {
        const char *name;
        std::function<void()> open;
        // Object name of a widget whose own style sheet holds a colour of the theme.
        QString sheetOf;
        // A pointer to member and not a colour, because the value differs by theme: it is applied
        // to the colours of whichever theme has just been set.
        QColor AppColors::*sheetColour;
    };
    const QList<Case> cases{
        {"the editor and its passkeys", [] {}, u"passkey_section_card"_s, &AppColors::surfaceVariant},
        {"the folder suggestions",
         [&] {
             // The record's folder is Work, so both the change to "w" and the clearing alter the
             // text. The list has to be showing before the theme changes, since hidden widgets are
             // skipped in the search for old colours.
             auto *folder = qobject_cast<QLineEdit *>(named(u"input_folder"_s));
             ASSERT_TRUE(folder);
             folder->setFocus();
             folder->setText(u"w"_s);
             folder->clear();
             ASSERT_EVENTUALLY(qobject_cast<QWidget *>(named(u"folder_suggestions"_s))->isVisible());
         },
         u"folder_suggestions"_s, &AppColors::surface},
        {"the notes",
         [&] {
             click(u"open_notes_button"_s);
             ASSERT_TRUE(waitTop(u"note_edit_overlay"_s));
         },
         u"note_dialog_editor"_s, &AppColors::outline},
        {"the password generator",
         [&] {
             trigger(u"btn_password_generator"_s);
             ASSERT_TRUE(waitTop(u"adaptive_modal_sheet"_s));
         },
         u"generator_length"_s, &AppColors::accent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Applied before the window is built, so the views are created in dark and the first
        // switch, to light, is a real change.
        AppTheme::apply(qApp, AppThemeMode::dark);
        freshWindow();
        openEditor();
        c.open();
        if (HasFatalFailure()) return;
        // Starting from dark this gives three true switches: to light, to dark and to light again.
        // Each theme is thus reached from the other, and light twice.
        for (const bool dark : {false, true, false}) {
            SCOPED_TRACE(dark ? "to dark" : "to light");
            AppTheme::apply(qApp, dark ? AppThemeMode::dark : AppThemeMode::light);
            QCoreApplication::processEvents();
            const AppColors colours = AppTheme::colors(dark);
            const QStringList stale = liveEditorStaleSheets(host, dark);
            EXPECT_TRUE(stale.isEmpty()) << stale.join(u" | "_s).toStdString();
            // The search for old colours would also pass on a sheet that had lost its colours
            // altogether. This widget must therefore hold the new theme's colour, which shows that
            // its sheet was written again.
            auto *sheetHolder = qobject_cast<QWidget *>(named(c.sheetOf));
            ASSERT_TRUE(sheetHolder) << c.sheetOf.toStdString();
            EXPECT_TRUE(sheetHolder->styleSheet().toLower().contains((colours.*c.sheetColour).name()))
                << sheetHolder->styleSheet().toStdString();
            // The icons drawn in the muted colour are drawn anew.
            auto *close = qobject_cast<QPushButton *>(named(u"btn_edit_close"_s));
            // In the cases with a dialog on top, the close button is found through the fallback in
            // named(), so the editor beneath has to follow the theme as well.
            ASSERT_TRUE(close);
            EXPECT_TRUE(liveEditorNear(liveEditorIconColour(close->icon()), colours.textMuted))
                << liveEditorIconColour(close->icon()).name().toStdString();
            // An action inside a field and not a button, hence the other cast; its icon is set
            // separately from the close button's and could stay behind by itself.
            auto *advanced = qobject_cast<QAction *>(named(u"btn_totp_advanced"_s));
            ASSERT_TRUE(advanced);
            EXPECT_TRUE(liveEditorNear(liveEditorIconColour(advanced->icon()), colours.textMuted))
                << liveEditorIconColour(advanced->icon()).name().toStdString();
        }
    }
}

// The QR card in a narrow English window: its hint wraps onto two lines and
// the card is tall enough for them, with no scrolling.
TEST_F(EditorLiveSwitchTest, TheQrCardHasRoomForItsWrappedHintInANarrowWindow)
{
    // SetUp() made the window 960 wide. The layout has no margins, so host ends up exactly as wide
    // as the window, and the wait makes sure that has happened before the dialog measures its
    // room.
    window->resize(440, 700);
    ASSERT_EVENTUALLY(host->width() == 440);
    startDetached(TotpFullscreenDialog::show(host, liveEditorRichRecord(), true), "live switch qr");
    ASSERT_TRUE(waitTop(u"totp_fullscreen_overlay"_s));
    auto *hint = qobject_cast<QLabel *>(named(u"fullscreen_qr_hint"_s));
    ASSERT_TRUE(hint);
    // A height above zero means the layout has reached the label; before that the comparisons
    // below would say nothing.
    ASSERT_EVENTUALLY(hint->height() > 0);
    auto *dialog = host->findChild<QWidget *>(u"totp_qr_dialog"_s);
    ASSERT_TRUE(dialog);
    auto *scroll = dialog->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    QCoreApplication::processEvents();
    // One and a half lines separates one line from two: with a spacing of 16 the limit is 24,
    // which a single line of about 16 misses and two lines of about 32 pass.
    EXPECT_GT(hint->height(), hint->fontMetrics().lineSpacing() * 3 / 2);
    // A scroll bar maximum of 0 means the content fits the viewport, so the wrapped hint is not
    // cut off or pushed out of sight.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}
