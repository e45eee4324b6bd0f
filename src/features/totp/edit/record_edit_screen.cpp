/*
 * Shows the record editor on top of a RecordEditForm, which holds the values while the widgets
 * display them. Text edits flow through syncFromInputs() into the form and on to refreshHeader();
 * the dialogs for icon, notes, code settings, custom fields and passkeys change the form directly
 * and then refresh the part they touched. Anything that waits runs as a detached coroutine holding
 * the screen by QPointer, which is tested again after the wait because the screen may be gone by
 * then. show() opens the screen as a dialog or a page and returns the saved record.
 */
#include "features/totp/edit/record_edit_screen.h"

#include "core/localization/app_localizations.h"
#include "core/utils/brands/brand_helper.h"
#include "core/utils/detached_task.h"
#include "core/utils/responsive_layout.h"
#include "core/utils/url_utils.h"
#include "features/session/session_controller.h"
#include "features/totp/edit/advanced_totp_dialog.h"
#include "features/totp/edit/custom_field_edit_dialog.h"
#include "features/totp/edit/editor_dialogs.h"
#include "features/totp/edit/folder_field.h"
#include "features/totp/edit/folder_suggestions.h"
#include "features/totp/edit/icon_picker_sheet.h"
#include "features/totp/edit/note_edit_dialog.h"
#include "features/totp/edit/password_generator_sheet.h"
#include "features/totp/home/logic/home_view_logic.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "widgets/app_toast.h"
#include "widgets/brand_icon_painter.h"
#include "widgets/centered_scroll.h"
#include "widgets/live_view.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/passkey_section_card.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

// The 52-unit brand tile of the header with its edit badge; opens the icon picker.
class EditorHeaderTile : public QAbstractButton
{
public:
    explicit EditorHeaderTile(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(60, 60);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Only stores what to draw and schedules a repaint. The brand is shared and const, so a caller
    // that wants a variation has to pass its own copy, as refreshHeader() does for the blank tile.
    void setBrand(std::shared_ptr<const BrandInfo> info, QString fallback)
    {
        m_info = std::move(info);
        m_fallback = std::move(fallback);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tile covers 2 to 54 of the 60 units. The margin at the top left leaves room for the
        // focus ring, whose outline runs 1.5 units outside the tile, and the space at the bottom
        // right takes the badge, which ends at 58.
        const QRectF tile(2, 2, 52, 52);
        if (m_info) BrandIconPainter::paint(p, tile, *m_info, c.dark, m_fallback);
        if (hasFocus()) {
            p.setPen(QPen(c.accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(tile.adjusted(-1.5, -1.5, 1.5, 1.5), 12, 12);
        }
        const QRectF badge(38, 38, 20, 20);
        // The outline has the surface colour, so it looks like a gap separating the badge from the
        // tile beneath it.
        p.setPen(QPen(c.surface, 2));
        p.setBrush(c.accent);
        p.drawEllipse(badge);
        EditorIcons::paint(p, EditorIcon::pencil, badge.adjusted(4.5, 4.5, -4.5, -4.5), c.onAccent);
    }

private:
    std::shared_ptr<const BrandInfo> m_info;
    QString m_fallback;
};

namespace {

// A read-only summary that looks like a field: a floating label, an icon, one
// line of value and a trailing edit icon. Notes and custom fields.
class SummaryTile : public QAbstractButton
{
public:
    SummaryTile(EditorIcon icon, bool muted, bool spaced, QWidget *parent)
        : QAbstractButton(parent), m_icon(icon), m_muted(muted), m_spaced(spaced)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(58);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The value becomes the button's own text, which paintEvent() reads back through text(); the
    // label is kept separately and also serves as the accessible name.
    void setTexts(const QString &label, const QString &value)
    {
        m_label = label;
        setText(value);
        setAccessibleName(label);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c.surfaceVariant);
        p.setPen(QPen(hasFocus() ? c.accent : c.outline, 1));
        // The frame starts 6.5 units below the top so that the label, drawn in the first 13 units,
        // sits across the border line.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 6.5, -0.5, -0.5), 8, 8);
        EditorIcons::paint(p, m_icon, QRectF(12, 22, 20, 20), c.textMuted);
        EditorIcons::paint(p, EditorIcon::pencil, QRectF(width() - 32, 23, 18, 18), c.textMuted);
        QFont small = font();
        small.setPixelSize(11);
        small.setWeight(QFont::DemiBold);
        // Measured with the small font set up just above; the 8 extra units give the label 4 units
        // of space on each side, since its text starts at 14 and the strip at 10.
        const int labelWidth = QFontMetrics(small).horizontalAdvance(m_label) + 8;
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceVariant);
        // Paints over the stretch of border behind the label, so it must come after the frame and
        // before the label text. The strip runs from 0 to 12 and the border lies at 6.5.
        p.fillRect(QRectF(10, 0, labelWidth, 12), c.surface);
        p.setFont(small);
        p.setPen(c.textMuted);
        p.drawText(QRectF(14, 0, labelWidth, 13), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        QFont body = font();
        body.setPixelSize(14);
        if (m_spaced) body.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        p.setFont(body);
        p.setPen(m_muted ? c.textMuted : c.text);
        // Leaves 42 units on each side for the icons: a tile 400 wide gives the value 316. The
        // text is elided to that same width, measured with the body font including its letter
        // spacing.
        const QRectF textBox(42, 20, width() - 84, 24);
        p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(body).elidedText(text(), Qt::ElideRight, int(textBox.width())));
    }

private:
    EditorIcon m_icon;
    QString m_label;
    bool m_muted;
    bool m_spaced;
};

// The dashed "Add Custom Field" tile.
class AddFieldTile : public QAbstractButton
{
public:
    explicit AddFieldTile(QWidget *parent) : QAbstractButton(parent)
    {
        LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
            setText(texts.addCustomField());
            setAccessibleName(texts.addCustomField());
        });
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(52);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppColors c = AppTheme::colors(AppTheme::isDark());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = c.accent;
        fill.setAlphaF(c.dark ? 0.04f : 0.03f);
        QColor outline = c.accent;
        outline.setAlphaF(hasFocus() ? 1.0f : (c.dark ? 0.45f : 0.60f));
        const double stroke = 1.2;
        QPen pen(outline, stroke);
        // Qt counts dash lengths in pen widths, not pixels. Dividing by the stroke gives dashes of
        // 5 and gaps of 4 units whatever the stroke is.
        pen.setDashPattern({5 / stroke, 4 / stroke});
        p.setPen(pen);
        p.setBrush(fill);
        // Moved inwards by half the stroke, because a pen draws centred on its path and the outer
        // half would otherwise be cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        p.drawRoundedRect(box, 8, 8);
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text());
        // Centres icon and text as one group; 26 is the 18-unit icon plus a gap of 8. With a width
        // of 400 and a text of 124 the icon starts at 125 and the text at 151, ending at 275 with
        // 125 left over.
        const double left = (width() - textWidth - 26) / 2.0;
        EditorIcons::paint(p, EditorIcon::plus, QRectF(left, (height() - 18) / 2.0, 18, 18), c.accent);
        p.setPen(c.accent);
        p.drawText(QRectF(left + 26, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A field's label and hint follow the language, its icon the theme; what the
// user typed is never touched.
QLineEdit *lineEdit(const QString &objectName, const TableText &label, const TableText &hint, EditorIcon icon,
                    QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    EditorWidgets::followIcon(edit->addAction(QIcon(), QLineEdit::LeadingPosition), icon, &AppColors::textMuted);
    LiveView::follow(edit, [edit, label, hint](const AppLocalizations &texts, const AppColors &) {
        edit->setAccessibleName(label.in(texts));
        edit->setPlaceholderText(hint.in(texts));
    });
    edit->setMinimumHeight(40);
    return edit;
}

// The one error a field can show, hidden until shown; a shown error is said
// again in the new language.
QLabel *errorLabel(const QString &objectName, const TableText &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    LiveView::follow(label, [label, text](const AppLocalizations &texts, const AppColors &colours) {
        label->setText(text.in(texts));
        label->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(colours.danger.name()));
    });
    label->hide();
    return label;
}

QStringList foldersOf(const SessionController &controller)
{
    QStringList folders;
    for (const TotpRecord &record : controller.records()) {
        // Records without a folder are skipped; several records in one folder each add its name to
        // the list handed to existingFrom().
        if (record.folder()) folders.append(*record.folder());
    }
    return FolderSuggestions::existingFrom(folders);
}

// The text a failed save shows: the controller's message, else the
// exception's own text without a leading "Exception: ".
QString saveFailureText(const SessionController &controller, const std::exception &error, const QString &fallback)
{
    // A message made only of blanks counts as none, so the exception's text gets its turn; if that
    // is blank too, the caller's fallback is used. The function therefore returns a blank text
    // only when the fallback is blank.
    if (controller.lastError() && !controller.lastError()->trimmed().isEmpty()) return *controller.lastError();
    QString text = QString::fromUtf8(error.what());
    // 11 is the length of "Exception: " with its trailing space, so "Exception: offline" becomes
    // "offline".
    if (text.startsWith(u"Exception: "_s)) text = text.mid(11);
    return text.trimmed().isEmpty() ? fallback : text;
}

// The code's settings under the secret when they are not the usual SHA-1,
// 6 digits and 30 s, so that a change in the advanced dialog shows.
void showTotpSpec(QLabel *spec, const AppLocalizations &tr, const RecordEditValues &v)
{
    // The label is looked up by name by some callers, and findChild() returns null when there is
    // none.
    if (!spec) return;
    const bool usual = v.algorithm == TotpAlgorithm::sha1 && v.digits == 6 && v.period == 30;
    spec->setText(tr.specText(HomeViewLogic::algorithmLabel(v.algorithm), v.digits, v.period));
    spec->setVisible(!usual);
}

} // namespace

// The form and the folder list have to be ready before build() reads them, and build() has to
// finish before the follower is registered, because the follower uses the header and password
// widgets that build() creates. The controller is kept by reference and must outlive the screen.
RecordEditScreen::RecordEditScreen(SessionController &controller, std::optional<TotpRecord> initial, QWidget *parent,
                                   bool isDialog)
    : QWidget(parent), m_controller(controller), m_form(std::move(initial)), m_isDialog(isDialog),
      m_existingFolders(foldersOf(controller))
{
    setObjectName(u"record_edit_screen"_s);
    build();
    // The parts that show the form's state (the header, the code's settings,
    // the password's eye) are derived from it again; the fields keep what the
    // user typed.
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &) {
        refreshHeader();
        showTotpSpec(findChild<QLabel *>(u"totp_advanced_spec"_s), texts, m_form.values());
    });
}

QSize RecordEditScreen::sizeHint() const
{
    // As tall as the dialog or page may be; the form scrolls inside.
    return {620, 4000};
}

// Rebuilds the whole form, since the folder field takes its suggestions in its constructor. Typed
// text survives because every edit has already been copied into m_form, from which build() fills
// the new fields; focus, cursor positions and shown errors do not survive.
void RecordEditScreen::setExistingFolders(const QStringList &folders)
{
    m_existingFolders = folders;
    build();
}

void RecordEditScreen::build()
{
    if (QLayout *old = layout()) {
        // The old form leaves the tree at once: until its deferred deletion
        // it would still be in the focus chain and found by name (the overlay
        // opened right after a rebuild gave the keyboard to a dying field).
        while (QLayoutItem *item = old->takeAt(0)) {
            if (QWidget *widget = item->widget()) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            // takeAt() hands over the layout item but not the widget inside it, so the two are
            // released separately.
            delete item;
        }
        // A widget can hold only one layout: the old one has to be gone before the new QVBoxLayout
        // is installed on this screen.
        delete old;
    }
    const AppLocalizations tr = AppLocalizations::of(parentWidget() ? parentWidget() : this);
    const RecordEditValues &v = m_form.values();
    const bool editing = m_form.isEditing();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar: a page has a back button and a centred title; a dialog a
    // title at the start and a close button at the end.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(m_isDialog ? 24 : 8, 12, m_isDialog ? 14 : 8, 4);
    auto *title = new QLabel(bar);
    title->setObjectName(u"record_edit_title"_s);
    title->setProperty("role", u"title"_s);
    LiveView::follow(title, [title, editing](const AppLocalizations &texts, const AppColors &) {
        title->setText(editing ? texts.editCredentialTitle() : texts.addCredentialTitle());
    });
    QPushButton *closeButton = EditorWidgets::iconButton(m_isDialog ? EditorIcon::close : EditorIcon::back,
                                                         &AppLocalizations::close, u"btn_edit_close"_s, bar, 22);
    if (m_isDialog) {
        barLayout->addWidget(title, 1);
        barLayout->addWidget(closeButton);
    } else {
        barLayout->addWidget(closeButton);
        barLayout->addWidget(title, 1, Qt::AlignHCenter);
        // An empty space as wide as the close button balances it on the other side, so the title
        // is centred in the whole bar and not just in the remainder.
        barLayout->addSpacing(closeButton->sizeHint().width());
    }
    connect(closeButton, &QPushButton::clicked, this, &RecordEditScreen::attemptClose);
    outer->addWidget(bar);

    const QMargins padding = m_isDialog ? QMargins(24, 12, 24, 12) : QMargins(20, 16, 20, 16);
    auto *list = new CenteredListView(680, padding, this);
    list->setObjectName(u"record_edit_form"_s);
    outer->addWidget(list, 1);
    // Built inside the window's tree from the start, so every text is in its language.
    auto *body = new QWidget(list->content());
    m_formLayout = new QVBoxLayout(body);
    m_formLayout->setContentsMargins(0, 0, 0, 0);
    m_formLayout->setSpacing(14);

    // Header card.
    auto *headerCard = new QFrame(body);
    headerCard->setProperty("role", u"box"_s);
    auto *headerLayout = new QHBoxLayout(headerCard);
    headerLayout->setContentsMargins(14, 12, 14, 12);
    headerLayout->setSpacing(14);
    m_tile = new EditorHeaderTile(headerCard);
    m_tile->setObjectName(u"btn_edit_icon"_s);
    LiveView::follow(m_tile, [tile = m_tile](const AppLocalizations &texts, const AppColors &) {
        tile->setAccessibleName(texts.selectIcon());
        tile->setToolTip(texts.selectIcon());
    });
    // The task gets a QPointer and not the bare pointer: it goes on after the picker closes, and
    // by then the screen may have been deleted, which turns the QPointer null. The other detached
    // tasks follow the same pattern.
    connect(m_tile, &QAbstractButton::clicked, this,
            [this] { startDetached(iconTask(QPointer<RecordEditScreen>(this)), "editor icon picker"); });
    headerLayout->addWidget(m_tile);
    auto *lines = new QVBoxLayout();
    lines->setSpacing(2);
    m_headerTitle = new QLabel(headerCard);
    m_headerTitle->setObjectName(u"record_edit_preview_title"_s);
    m_headerTitle->setStyleSheet(u"font-size: 17px; font-weight: 700;"_s);
    m_headerSubtitle = new QLabel(headerCard);
    m_headerSubtitle->setObjectName(u"record_edit_preview_subtitle"_s);
    m_headerSubtitle->setProperty("role", u"caption"_s);
    lines->addStretch(1);
    lines->addWidget(m_headerTitle);
    lines->addWidget(m_headerSubtitle);
    lines->addStretch(1);
    headerLayout->addLayout(lines, 1);
    m_formLayout->addWidget(headerCard);

    // Puts label, field and optional error into one box and appends that box to the form. The box
    // is then the last item of m_formLayout, which the code for the settings line under the secret
    // relies on.
    const auto addField = [&](const TableText &label, QWidget *field, QLabel *error = nullptr) {
        auto *box = new QVBoxLayout();
        box->setSpacing(5);
        box->addWidget(EditorWidgets::fieldLabel(label, body));
        box->addWidget(field);
        if (error) box->addWidget(error);
        m_formLayout->addLayout(box);
    };

    m_name = lineEdit(u"input_account_name"_s, &AppLocalizations::accountNameRequired,
                      &AppLocalizations::accountNameHint, EditorIcon::person, body);
    m_name->setText(v.name);
    m_nameError = errorLabel(u"input_account_name_error"_s, &AppLocalizations::accountNameEmptyError, body);
    addField(&AppLocalizations::accountNameRequired, m_name, m_nameError);

    m_issuer = lineEdit(u"input_issuer"_s, &AppLocalizations::serviceProvider, &AppLocalizations::serviceProviderHint,
                        EditorIcon::building, body);
    m_issuer->setText(v.issuer);
    addField(&AppLocalizations::serviceProvider, m_issuer);

    m_password = lineEdit(u"input_password"_s, &AppLocalizations::accountPassword,
                          &AppLocalizations::accountPasswordHint, EditorIcon::key, body);
    m_password->setText(v.password);
    QAction *dice = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    dice->setObjectName(u"btn_password_generator"_s);
    EditorWidgets::followIcon(dice, EditorIcon::dice, &AppColors::accent);
    LiveView::follow(dice, [dice](const AppLocalizations &texts, const AppColors &) {
        dice->setToolTip(texts.usePasswordGenerator());
    });
    m_passwordEye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_passwordEye->setObjectName(u"btn_password_visibility"_s);
    // Only flips the flag; refreshHeader() applies it to the echo mode, the icon and the tooltip,
    // so the three cannot disagree.
    connect(m_passwordEye, &QAction::triggered, this, [this] {
        m_obscurePassword = !m_obscurePassword;
        refreshHeader();
    });
    connect(dice, &QAction::triggered, this,
            [this] { startDetached(generatorTask(QPointer<RecordEditScreen>(this)), "editor password generator"); });
    addField(&AppLocalizations::accountPassword, m_password);

    m_secret = lineEdit(u"input_secret_key"_s, &AppLocalizations::secretKey, &AppLocalizations::secretKeyHint,
                        EditorIcon::key, body);
    m_secret->setText(v.secret);
    QAction *advanced = m_secret->addAction(QIcon(), QLineEdit::TrailingPosition);
    advanced->setObjectName(u"btn_totp_advanced"_s);
    EditorWidgets::followIcon(advanced, EditorIcon::tune, &AppColors::textMuted);
    LiveView::follow(advanced, [advanced](const AppLocalizations &texts, const AppColors &) {
        advanced->setToolTip(texts.totpAdvancedDialogTitle());
    });
    connect(advanced, &QAction::triggered, this,
            [this] { startDetached(advancedTask(QPointer<RecordEditScreen>(this)), "editor advanced settings"); });
    m_secretError = errorLabel(u"input_secret_key_error"_s, &AppLocalizations::invalidSecretKey, body);
    addField(&AppLocalizations::secretKey, m_secret, m_secretError);
    auto *spec = new QLabel(body);
    spec->setObjectName(u"totp_advanced_spec"_s);
    spec->setProperty("role", u"caption"_s);
    // The last layout item is the secret's box that addField() has just appended, so this has to
    // stay directly behind that call. Another field added in between would receive the line
    // instead.
    if (QLayout *secretBox = m_formLayout->itemAt(m_formLayout->count() - 1)->layout()) secretBox->addWidget(spec);
    showTotpSpec(spec, tr, v);

    m_url = lineEdit(u"input_website_url"_s, &AppLocalizations::websiteUrl, &AppLocalizations::websiteUrlHint,
                     EditorIcon::globe, body);
    m_url->setText(v.websiteUrl);
    m_url->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // eventFilter() watches this field for the loss of focus, in order to ask about an address
    // that does not look like a web address.
    m_url->installEventFilter(this);
    addField(&AppLocalizations::websiteUrl, m_url);
    // A stored value wider than its field shows from its start, not its end.
    for (QLineEdit *edit : {m_name, m_issuer, m_password, m_secret, m_url})
        edit->setCursorPosition(0);

    m_folder = new FolderField(m_existingFolders, v.folder, body);
    addField(&AppLocalizations::folder, m_folder);

    // The tiles have a container of their own so that rebuildTiles() can replace them after a
    // dialog without touching the input fields above.
    m_tiles = new QWidget(body);
    m_formLayout->addWidget(m_tiles);
    rebuildTiles();

    // Whether this is an edit is captured once as a value; the follower only has to choose the
    // language.
    const TableText saveText = [editing](const AppLocalizations &texts) {
        return editing ? texts.saveChanges() : texts.addCredential();
    };
    m_save = EditorWidgets::button(saveText, u"filled"_s, u"btn_save_credential"_s, body);
    m_save->setMinimumHeight(52);
    connect(m_save, &QPushButton::clicked, this, &RecordEditScreen::submit);
    m_formLayout->addSpacing(4);
    m_formLayout->addWidget(m_save);
    list->setChildren({body});

    // Connected only after all fields have been created and filled. A textChanged during the
    // filling would run syncFromInputs(), which reads every field including the folder, and would
    // copy the still empty ones over the form's values.
    for (QLineEdit *edit : {m_name, m_issuer, m_password, m_secret, m_url}) {
        connect(edit, &QLineEdit::textChanged, this, [this] {
            syncFromInputs();
            refreshHeader();
        });
        connect(edit, &QLineEdit::returnPressed, this, &RecordEditScreen::submit);
    }
    connect(m_folder, &FolderField::changed, this, [this] {
        syncFromInputs();
        refreshHeader();
    });
    refreshHeader();
    // Each pair starts with the field the previous pair ended on; in another order the calls would
    // not form one chain from the name to the folder.
    setTabOrder(m_name, m_issuer);
    setTabOrder(m_issuer, m_password);
    setTabOrder(m_password, m_secret);
    setTabOrder(m_secret, m_url);
    setTabOrder(m_url, m_folder->edit());
}

// Rebuilds the notes tile, the custom fields, the add tile and the passkey card from the form.
// Call it after every change to those values, since the tiles hold copies and indexes taken at
// this moment.
void RecordEditScreen::rebuildTiles()
{
    if (QLayout *old = m_tiles->layout()) {
        while (QLayoutItem *item = old->takeAt(0)) {
            // The old tiles are deleted at once, not deferred as in build(). This must therefore
            // not run directly inside a tile's own click handler; the tasks call it after waiting
            // for a dialog, and build() calls it when m_tiles is still empty.
            delete item->widget();
            delete item;
        }
        delete old;
    }
    const RecordEditValues &v = m_form.values();
    auto *layout = new QVBoxLayout(m_tiles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    const QString notes = v.notes.trimmed();
    QString shownNotes = v.notes;
    // The old Windows line ends go first: replacing the bare newline first would leave the
    // carriage returns behind. "a\r\nb" and "a\nb" both show as "a  b" on the tile's single line,
    // while the stored notes keep their breaks.
    shownNotes.replace(u"\r\n"_s, u"  "_s).replace(u'\n', u"  "_s);
    // Emptiness is judged on the trimmed notes, so notes made of blanks show the muted
    // placeholder.
    auto *notesTile = new SummaryTile(EditorIcon::notes, notes.isEmpty(), false, m_tiles);
    notesTile->setObjectName(u"open_notes_button"_s);
    LiveView::follow(
        notesTile, [notesTile, shownNotes, empty = notes.isEmpty()](const AppLocalizations &texts, const AppColors &) {
            notesTile->setTexts(texts.secureNotes(), empty ? texts.notesPlaceholder() : shownNotes);
        });
    connect(notesTile, &QAbstractButton::clicked, this,
            [this] { startDetached(notesTask(QPointer<RecordEditScreen>(this)), "editor notes"); });
    layout->addWidget(notesTile);

    for (qsizetype i = 0; i < v.customFields.size(); ++i) {
        const VaultCustomField &field = v.customFields.at(i);
        const bool hidden = field.type() == VaultCustomFieldType::hidden;
        const EditorIcon icon = hidden                                      ? EditorIcon::lock
                                : field.type() == VaultCustomFieldType::url ? EditorIcon::globe
                                                                            : EditorIcon::textLines;
        QString value = field.value();
        // Always eight bullets, whatever the value, so the tile shows neither a hidden value nor
        // its length. For the same reason a hidden field is never marked as empty.
        if (hidden) value = QString(8, QChar(0x2022));
        const bool empty = !hidden && value.isEmpty();
        auto *tile = new SummaryTile(icon, empty, hidden, m_tiles);
        tile->setObjectName(u"custom_field_item_"_s + QString::number(i));
        // Name and value are captured as copies: the follower can run again on a later language
        // change, when the reference into the list may no longer be valid.
        LiveView::follow(tile,
                         [tile, name = field.name(), value, empty](const AppLocalizations &texts, const AppColors &) {
                             tile->setTexts(name, empty ? texts.emptyValue() : value);
                         });
        // The index is only right for the list as it is now. customFieldTask() rebuilds the tiles
        // after changing the list, which gives each one a fresh index.
        connect(tile, &QAbstractButton::clicked, this, [this, i] {
            startDetached(customFieldTask(QPointer<RecordEditScreen>(this), i), "editor custom field");
        });
        layout->addWidget(tile);
    }
    auto *add = new AddFieldTile(m_tiles);
    add->setObjectName(u"add_custom_field_button"_s);
    // No index means a new field, which saveCustomField() then appends.
    connect(add, &QAbstractButton::clicked, this, [this] {
        startDetached(customFieldTask(QPointer<RecordEditScreen>(this), std::nullopt), "editor custom field");
    });
    layout->addWidget(add);

    // The card exists only while there are passkeys, so it disappears with the rebuild that
    // follows the removal of the last one.
    if (!v.passkeys.isEmpty()) {
        QPointer<RecordEditScreen> self(this);
        auto *card = new PasskeySectionCard(
            v.passkeys,
            [self](const PasskeyCredential &passkey) {
                if (!self) return;
                startDetached(removePasskeyTask(self, passkey), "editor remove passkey");
            },
            m_tiles);
        layout->addWidget(card);
    }
}

// Copies the text fields into the form untrimmed; the icon, notes, code settings, custom fields
// and passkeys have no input here and stay as the dialogs left them. It only ever hides errors:
// they are shown by submitTask(), so nobody is told off while still typing.
void RecordEditScreen::syncFromInputs()
{
    RecordEditValues &v = m_form.values();
    v.name = m_name->text();
    v.issuer = m_issuer->text();
    v.password = m_password->text();
    v.secret = m_secret->text();
    const QString url = m_url->text();
    // The consent to an odd address holds for exactly that text. After accepting "myserver",
    // adding a space at the end keeps it, but typing "myserver2" drops it and the next save asks
    // again.
    if (m_confirmedInvalidUrl && *m_confirmedInvalidUrl != url.trimmed()) m_confirmedInvalidUrl.reset();
    v.websiteUrl = url;
    v.folder = m_folder->edit()->text();
    if (m_nameError->isVisible() && !v.name.trimmed().isEmpty()) m_nameError->hide();
    if (m_secretError->isVisible() && RecordEditForm::isUsableSecret(v.secret)) m_secretError->hide();
}

// Derives the tile, the two header lines and the password's visibility from the form. It reads
// m_form and not the inputs, so syncFromInputs() has to run first after a text edit.
void RecordEditScreen::refreshHeader()
{
    const AppLocalizations tr = AppLocalizations::of(this);
    const AppColors c = AppTheme::colors(AppTheme::isDark());
    const RecordEditValues &v = m_form.values();
    // Lets the brand lookup tell a missing value from a given one: blanks alone count as missing.
    const auto orNull = [](const QString &text) -> std::optional<QString> {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) return std::nullopt;
        return trimmed;
    };
    // An empty form shows a blank tile, not the initials of a placeholder
    // word ("NA", "新账").
    const QString name = v.name.trimmed();
    std::shared_ptr<const BrandInfo> brand =
        BrandHelper::resolve(orNull(v.issuer), name, orNull(v.iconKey), orNull(v.websiteUrl), orNull(v.folder));
    if (name.isEmpty() && v.issuer.trimmed().isEmpty() && brand && brand->initials) {
        // The resolved brand is const and may be shared, so the plus sign goes into a copy.
        auto blank = std::make_shared<BrandInfo>(*brand);
        blank->initials = u"+"_s;
        brand = std::move(blank);
    }
    m_tile->setBrand(brand, v.issuer.trimmed().isEmpty() ? name : v.issuer.trimmed());
    // The issuer comes first, then the account name, then a generic word. With no issuer and the
    // name "anna", both lines read "anna"; with neither, both show placeholder texts.
    const QString first = !v.issuer.trimmed().isEmpty() ? v.issuer.trimmed()
                          : !v.name.trimmed().isEmpty() ? v.name.trimmed()
                                                        : tr.serviceProvider();
    const QString second = v.name.trimmed().isEmpty() ? tr.accountNamePlaceholder() : v.name.trimmed();
    // Before the first layout the label's width says little about the space it will get, so at
    // least 120 units are assumed. The text is elided for the width at this moment, and the
    // tooltip keeps it in full.
    const int width = std::max(120, m_headerTitle->width());
    m_headerTitle->setText(m_headerTitle->fontMetrics().elidedText(first, Qt::ElideRight, width));
    m_headerTitle->setToolTip(first);
    m_headerSubtitle->setText(second);
    m_password->setEchoMode(m_obscurePassword ? QLineEdit::Password : QLineEdit::Normal);
    m_passwordEye->setIcon(
        EditorIcons::icon(m_obscurePassword ? EditorIcon::eyeOff : EditorIcon::eye, c.textMuted, 18));
    m_passwordEye->setToolTip(m_obscurePassword ? tr.showPassword() : tr.hidePassword());
}

void RecordEditScreen::showInlineError(QLabel *label, QWidget *focus)
{
    label->show();
    focus->setFocus(Qt::OtherFocusReason);
}

// The flag is set before anything else, because the slots of closed() and the focus changes during
// closing may come back here; attemptClose(), submit() and the address check all stop when they
// see it.
void RecordEditScreen::closeWith(bool saved)
{
    m_isClosing = true;
    emit closed(saved);
    Overlay::close(this, saved);
}

void RecordEditScreen::attemptClose()
{
    startDetached(closeTask(QPointer<RecordEditScreen>(this)), "editor close");
}

QCoro::Task<> RecordEditScreen::closeTask(QPointer<RecordEditScreen> self)
{
    // Repeated attempts to close, for instance a second press of the button while the question is
    // open, end here and do not stack another dialog.
    if (!self || self->m_isClosing || self->m_isDiscardDialogOpen) co_return;
    self->syncFromInputs();
    // The inputs are copied in first so that the comparison sees the latest text. With nothing to
    // lose, the screen closes without asking.
    if (!self->m_form.hasChanges()) {
        self->closeWith(false);
        co_return;
    }
    ConfirmCardSpec spec;
    spec.icon = EditorIcon::pencilOff;
    spec.title = &AppLocalizations::discardChangesTitle;
    spec.message = &AppLocalizations::discardChangesMsg;
    spec.cancelText = &AppLocalizations::keepEditing;
    spec.confirmText = &AppLocalizations::discardChanges;
    spec.emphasiseConfirm = false;
    // Wide enough for the Chinese message to end on a full line.
    spec.maxWidth = 370;
    spec.objectName = u"discard_changes_dialog"_s;
    spec.cancelObjectName = u"btn_keep_editing"_s;
    spec.confirmObjectName = u"btn_discard_changes"_s;
    self->m_isDiscardDialogOpen = true;
    bool discard = false;
    // If the question cannot be shown, the answer counts as "keep editing": the input stays and
    // the flag below is still reset, so closing can be tried again.
    try {
        discard = co_await EditorWidgets::confirm(self, spec);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("放弃修改确认无法显示");
        discard = false;
    }
    if (!self) co_return;
    self->m_isDiscardDialogOpen = false;
    // m_isClosing is tested again because the screen may have been closed another way while the
    // question was open; closing twice would emit closed() twice.
    if (discard && !self->m_isClosing) self->closeWith(false);
}

void RecordEditScreen::submit()
{
    if (m_isSaving || m_isClosing) return;
    startDetached(submitTask(QPointer<RecordEditScreen>(this)), "editor save");
}

// Answers whether a save may go on with this address. Expects it trimmed, since it is compared
// with the trimmed text in syncFromInputs(). Empty, navigable and already accepted addresses pass
// without a question.
QCoro::Task<bool> RecordEditScreen::confirmUrlTask(QPointer<RecordEditScreen> self, QString url)
{
    if (!self) co_return false;
    if (url.isEmpty() || UrlUtils::isNavigableWebUrl(url) || self->m_confirmedInvalidUrl == url) co_return true;
    // The question may already be open because the field lost focus. A save arriving meanwhile is
    // refused and does not open a second dialog.
    if (self->m_isUrlDialogOpen) co_return false;
    ConfirmCardSpec spec;
    spec.icon = EditorIcon::warning;
    spec.iconColour = QColor(0xF5, 0x9E, 0x0B);
    spec.title = &AppLocalizations::urlFormatNotice;
    spec.message = [url](const AppLocalizations &texts) { return texts.invalidWebsiteUrlConfirmMsg(url); };
    spec.cancelText = &AppLocalizations::modify;
    spec.confirmText = &AppLocalizations::confirmSave;
    spec.objectName = u"url_format_dialog"_s;
    spec.cancelObjectName = u"btn_url_modify"_s;
    spec.confirmObjectName = u"btn_url_save_anyway"_s;
    self->m_isUrlDialogOpen = true;
    const bool accepted = co_await EditorWidgets::confirm(self, spec);
    if (!self) co_return false;
    self->m_isUrlDialogOpen = false;
    if (accepted) {
        // Remembered so that the save after leaving the field does not repeat the question.
        self->m_confirmedInvalidUrl = url;
        co_return true;
    }
    self->m_url->setFocus(Qt::OtherFocusReason);
    co_return false;
}

// Checks, asks about the address, checks again, then saves. The screen closes only when the save
// succeeded; after a failure it stays open with the input intact.
QCoro::Task<> RecordEditScreen::submitTask(QPointer<RecordEditScreen> self)
{
    if (!self || self->m_isSaving || self->m_isClosing) co_return;
    self->syncFromInputs();
    // Fetched before any wait, while the screen is known to exist; the failure text further down
    // uses it.
    const AppLocalizations tr = AppLocalizations::of(self);
    // check() reports an invalid folder last, and that result is deliberately not handled here:
    // the address question comes first and the folder is reported after it.
    const RecordEditForm::Problem before = self->m_form.check();
    if (before == RecordEditForm::Problem::emptyName) {
        self->showInlineError(self->m_nameError, self->m_name);
        co_return;
    }
    if (before == RecordEditForm::Problem::invalidSecret) {
        self->showInlineError(self->m_secretError, self->m_secret);
        co_return;
    }
    const QString url = self->m_form.values().websiteUrl.trimmed();
    const bool urlOk = co_await confirmUrlTask(self, url);
    if (!self || !urlOk) co_return;
    // The form may have changed while the question was open, so it is read and checked afresh
    // before the record is built.
    self->syncFromInputs();
    const RecordEditForm::Problem after = self->m_form.check();
    if (after == RecordEditForm::Problem::invalidFolder) {
        AppToast::show(self, AppToast::Text(&AppLocalizations::folderNameInvalid), AppToast::Options{});
        co_return;
    }
    if (after != RecordEditForm::Problem::none) co_return;

    const TotpRecord record = self->m_form.buildRecord();
    // Taken as a separate pointer because the save may outlast the screen, and self could then no
    // longer be used to reach the controller.
    SessionController *controller = &self->m_controller;
    // Set before the wait, so that Enter or another click during the save is turned away by
    // submit(). Both are undone as soon as the save returns, whether it failed or not.
    self->m_isSaving = true;
    self->m_save->setEnabled(false);
    std::optional<QString> failure;
    std::optional<TotpRecord> stored;
    try {
        stored = co_await controller->saveRecord(record);
    } catch (const std::exception &error) {
        // Without a screen there is nobody to show a message to; the empty text merely marks the
        // failure, and the task ends just below.
        failure = self ? saveFailureText(*controller, error, tr.failure()) : QString();
    }
    if (!self) co_return;
    self->m_isSaving = false;
    self->m_save->setEnabled(true);
    if (failure) {
        AppToast::showError(self, *failure);
        co_return;
    }
    // Has to be stored before closing, because show() reads the saved record once the overlay has
    // answered true.
    self->m_saved = stored;
    self->closeWith(true);
}

QCoro::Task<> RecordEditScreen::iconTask(QPointer<RecordEditScreen> self)
{
    if (!self) co_return;
    const QString current = self->m_form.values().iconKey;
    const std::optional<QString> chosen = co_await IconPickerSheet::show(self, current);
    // No answer means the picker was dismissed and the icon stays. An empty key is a real answer:
    // it stands for the automatic icon.
    if (!self || !chosen) co_return;
    self->m_form.values().iconKey = *chosen;
    self->refreshHeader();
}

QCoro::Task<> RecordEditScreen::generatorTask(QPointer<RecordEditScreen> self)
{
    if (!self) co_return;
    // Picker mode: the sheet hands the password back and leaves the clipboard alone.
    const std::optional<QString> password = co_await PasswordGeneratorSheet::show(self, true);
    if (!self || !password || password->isEmpty()) co_return;
    // A generated password is shown in clear so the user can see what was filled in. The flag is
    // set first because setText() already triggers refreshHeader() through textChanged.
    self->m_obscurePassword = false;
    self->m_password->setText(*password);
    // Still needed when the new text equals the old one: then textChanged is not emitted and the
    // visibility would not be updated.
    self->refreshHeader();
}

QCoro::Task<> RecordEditScreen::advancedTask(QPointer<RecordEditScreen> self)
{
    if (!self) co_return;
    // The warning comes up until it is accepted once, and then no more for as long as this screen
    // lives. Declining it leaves the settings closed.
    if (!self->m_advancedWarningAcknowledged) {
        const bool confirmed = co_await AdvancedTotpDialog::showWarning(self);
        if (!self || !confirmed) co_return;
        self->m_advancedWarningAcknowledged = true;
    }
    const RecordEditValues &v = self->m_form.values();
    // Copied into a value of its own, so the dialog does not depend on the form while it is open.
    const AdvancedTotpSettings current{v.algorithm, v.digits, v.period};
    const std::optional<AdvancedTotpSettings> chosen = co_await AdvancedTotpDialog::show(self, current);
    if (!self || !chosen) co_return;
    RecordEditValues &values = self->m_form.values();
    values.algorithm = chosen->algorithm;
    values.digits = chosen->digits;
    values.period = chosen->period;
    // Looked up by name because a rebuild during the dialog may have replaced the label.
    showTotpSpec(self->findChild<QLabel *>(u"totp_advanced_spec"_s), AppLocalizations::of(self), values);
}

QCoro::Task<> RecordEditScreen::notesTask(QPointer<RecordEditScreen> self)
{
    if (!self) co_return;
    const QString notes = self->m_form.values().notes;
    const std::optional<QString> edited = co_await NoteEditDialog::show(self, notes);
    // An empty text is an answer too and clears the notes; only a dismissed dialog leaves them as
    // they were.
    if (!self || !edited) co_return;
    self->m_form.values().notes = *edited;
    self->rebuildTiles();
}

QCoro::Task<> RecordEditScreen::customFieldTask(QPointer<RecordEditScreen> self, std::optional<qsizetype> index)
{
    if (!self) co_return;
    std::optional<VaultCustomField> field;
    const QList<VaultCustomField> &fields = self->m_form.values().customFields;
    // The field is copied out before the wait, and the reference to the list is not used after it.
    // A missing or out-of-range index leaves the field empty, which opens the dialog for a new
    // one.
    if (index && *index >= 0 && *index < fields.size()) field = fields.at(*index);
    const std::optional<CustomFieldEditResult> result = co_await CustomFieldEditDialog::show(self, field);
    if (!self || !result) co_return;
    if (result->action == CustomFieldEditAction::remove) {
        // A field that was never in the list has no index, so there is nothing to remove.
        if (index) self->m_form.deleteCustomField(index);
    } else if (result->field) {
        self->m_form.saveCustomField(index, *result->field);
    }
    self->rebuildTiles();
}

// The passkey is taken by value: the card that supplied it may be deleted while the question is
// open, and its id is still needed afterwards.
QCoro::Task<> RecordEditScreen::removePasskeyTask(QPointer<RecordEditScreen> self, PasskeyCredential passkey)
{
    if (!self) co_return;
    const TableText message = [rpId = passkey.rpId()](const AppLocalizations &texts) {
        return texts.removePasskeyConfirmMsg(rpId);
    };
    QCoro::Task<bool> asking =
        ConfirmDialog::ask(self, &AppLocalizations::removePasskeyConfirmTitle, message, TableText(),
                           &AppLocalizations::deleteText, u"passkey_remove_confirm"_s);
    const bool confirmed = co_await asking;
    if (!self || !confirmed) co_return;
    // Removing drops the passkey from the record being edited; saving removes it.
    self->m_form.removePasskey(passkey.credentialId());
    self->rebuildTiles();
}

bool RecordEditScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Focus taken by a dialog opening over the editor (or by another window)
    // is not the user leaving the field.
    const auto leftField = [event] {
        // The cast is only valid for focus events, which is why the condition below calls this
        // last, after it has tested the event type.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    };
    if (watched == m_url && event->type() == QEvent::FocusOut && !m_isClosing && !m_isDiscardDialogOpen &&
        isVisible() && leftField()) {
        // Leaving the field asks about an odd address once; the answer is
        // remembered for the save.
        const QString url = m_url->text().trimmed();
        QPointer<RecordEditScreen> self(this);
        // Asks from the event loop and not from inside the focus change. The state is tested again
        // there, because closing or saving may have begun in between.
        QTimer::singleShot(0, this, [self, url] {
            if (!self || self->m_isClosing || self->m_isSaving) return;
            // The lambda captures nothing and takes its values as parameters: those are copied
            // into the coroutine, whereas captures would die with the temporary lambda at the end
            // of this statement. The answer is dropped here, as confirmUrlTask() remembers an
            // acceptance itself.
            startDetached([](QPointer<RecordEditScreen> s,
                             QString u) -> QCoro::Task<> { co_await confirmUrlTask(s, u); }(self, url),
                          "editor url check");
        });
    }
    // The event is only observed and passed on, so the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Opens the editor over the given context and waits for it to close. Returns nothing when there is
// no host for the overlay, when the user leaves without saving or when the screen is already gone.
QCoro::Task<std::optional<TotpRecord>> RecordEditScreen::show(QWidget *context, SessionController &controller,
                                                              std::optional<TotpRecord> initial,
                                                              std::optional<QStringList> existingFolders)
{
    QWidget *host = OverlayLayer::hostFor(context);
    if (!host) co_return std::nullopt;
    const QSizeF size(host->size());
    const bool dialog = ResponsiveLayout::isDialogMode(size);
    auto *screen = new RecordEditScreen(controller, std::move(initial), context, dialog);
    // Replaces the folders gathered from the controller, before the screen is shown.
    if (existingFolders) screen->setExistingFolders(*existingFolders);
    OverlayOptions options;
    if (dialog) {
        options.maxWidth = 620;
        // Caps the dialog at 840 units or 90 % of the window, whichever is less: a height of 1200
        // gives 0.7 and thus 840, a height of 800 gives 0.9 and thus 720. The inner maximum avoids
        // a division by zero.
        options.maxHeightFactor = std::min(0.9, 840.0 / std::max(1.0, size.height()));
        options.cornerRadius = 16;
    } else {
        // A page: the whole window, sliding in from the bottom edge.
        options.presentation = OverlayOptions::Presentation::bottomSheet;
        // Larger than any ordinary window, so in practice the width is not limited.
        options.maxWidth = 100000;
        options.maxHeightFactor = 1.0;
        options.cornerRadius = 0;
    }
    options.objectName = u"record_edit_overlay"_s;
    QPointer<RecordEditScreen> guarded(screen);
    // Sends an attempt to close through the same question about unsaved changes as the close
    // button. The QPointer makes a late call harmless once the screen is gone.
    std::function<void()> attempt = [guarded] {
        if (guarded) guarded->attemptClose();
    };
    QCoro::Task<std::optional<QVariant>> showing =
        EditorWidgets::showGuarded(context, screen, std::move(options), std::move(attempt));
    const std::optional<QVariant> answer = co_await showing;
    // Only a successful save closes with true, and by then the saved record is set. The QPointer
    // is tested because the record is read from the screen itself.
    if (!answer || !answer->toBool() || !guarded) co_return std::nullopt;
    co_return guarded->savedRecord();
}
