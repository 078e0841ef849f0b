#include "app/Unit1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QUrl>

#include "app/errorbox.h"
#include "app/filelistmodel.h"
#include "app/hints.h"
#include "app/runinputblock.h"
#include "app/scaling.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/version.h"
#include "encoding/batchrun.h"
#include "encoding/runchecks.h"
#include "encoding/runreport.h"
#include "filelist/dropfile/dropfile.h"
#include "filelist/player.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"
#include "ui_Unit1.h"

// The logo lives in a static library, whose resources must be registered by hand.
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace carrowick {

namespace {

constexpr const char* kEmailLink = "mailto:carrowick@example.org?subject=Carrowick";
constexpr const char* kHomepageLink = "https://carrowick.example.org/";
constexpr const char* kZembrelLink = "https://zembrel.example.org/";

// The window font: the desktop's own face at the 11-pixel cell the layout was drawn for.
constexpr int kWindowFontPixels = 11;
constexpr int kCreditFontPixels = 13;
constexpr int kNameColumnWidth = 470;
constexpr const char* kEncodeCaption = "&Encode";

QString shown(const std::string& bytes) { return FileListModel::toDisplay(bytes); }
std::string bytesOf(const QString& text) { return FileListModel::fromDisplay(text); }

FileDialogOptions openDialog1Options() {
    FileDialogOptions o;
    o.title = QStringLiteral("Please select files to convert");
    o.filter = QStringLiteral("wav (*.wav)");
    o.defaultExt = QStringLiteral("*.wav");
    o.multiSelect = true;
    o.mustExist = true;
    return o;
}

FileDialogOptions encodedirOptions() {
    FileDialogOptions o;
    o.title = QStringLiteral("Please select the encoder batch file");
    o.filter = QStringLiteral("zembrel.exe (zembrel.exe)");
    return o;
}

FileDialogOptions saveDialog1Options() {
    FileDialogOptions o;
    o.kind = FileDialogKind::Save;
    o.title = QStringLiteral("Please select the directory to save in");
    o.filter = QStringLiteral("Example.mp3 (Example.mp3)");
    o.defaultExt = QStringLiteral("example.mp3");
    o.fileName = QStringLiteral("example.mp3");
    return o;
}

}  // namespace

TMain::TMain(TMainServices services, QWidget* parent)
    : QWidget(parent),
      ui(std::make_unique<Ui::TMain>()),
      m_services(std::move(services)),
      m_openDialog1(m_services.dialogs, openDialog1Options()),
      m_encodedir(m_services.dialogs, encodedirOptions()),
      m_saveDialog1(m_services.dialogs, saveDialog1Options()) {
    initAppResources();
    // The font is set before the controls exist: those with a style sheet keep
    // the font they were created with.
    QFont windowFont = QApplication::font();
    windowFont.setPixelSize(kWindowFontPixels);
    setFont(windowFont);
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Carrowick v") + QString::fromLatin1(kVersion));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    QFont creditFont = ui->Label5->font();
    creditFont.setPixelSize(kCreditFontPixels);
    ui->Label5->setFont(creditFont);
    // The writable root a user owns stands in for the drive root as the start save folder.
    showSaveFolder(m_services.startFolder());
    ui->MediaPlayer1->hide();
    // Screen readers: the bitrate box is named by its caption, the caption-less
    // power-off box by the text beside it, and the two "Change" buttons say what they change.
    ui->Label4->setBuddy(ui->Bitratebox);
    ui->Powerdown->setAccessibleName(ui->Label15->text());
    ui->ChangeEnc->setAccessibleDescription(QStringLiteral("Choose the encoder file"));
    ui->ChangeSave->setAccessibleDescription(
        QStringLiteral("Choose the folder the MP3 files are saved in"));

    m_fileList = new FileListModel(this);
    ui->ListView1->setModel(m_fileList);
    ui->ListView1->header()->setStretchLastSection(false);
    ui->ListView1->header()->setSectionsClickable(true);
    ui->ListView1->setColumnWidth(0, kNameColumnWidth);
    ui->ListView1->viewport()->installEventFilter(this);
    buildPopupMenu();

    DropFile1 = new TDropFile(this);
    DropFile1->setDropTarget(ui->ListView1);
    DropFile1->setOnDropFile([this](QObject* sender, const std::string& fileWithPath,
                                    const std::string& fileName, const std::string& extension) {
        guarded(this, m_services.errors,
                [&] { Addtolist(sender, fileWithPath, fileName, extension); });
    });

    setFixedSize(size());
    // The font's factor, or less where the window would not fit on the screen;
    // the text then shrinks with the layout.
    const double fontScale = layoutScaleFor(*this);
    const QScreen* s = screen();
    m_layoutScale =
        s ? fittedScale(size(), fontScale, s->availableGeometry(), expectedFrame()) : fontScale;
    if (m_layoutScale != 1.0) scaleLayout(*this, m_layoutScale);
    if (m_layoutScale < fontScale) shrinkText(*this, m_layoutScale / fontScale);
    if (s) move(centredPosition(size(), expectedFrame(), s->availableGeometry()));

    connectHandlers();
    installHintBehaviour();
    // The creation event: an error here is shown and start-up goes on.
    guarded(this, m_services.errors, [this] { Loadsettings(); });
}

TMain::~TMain() = default;

void TMain::buildPopupMenu() {
    m_popupMenu1 = new QMenu(this);
    m_popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto add = [this](const char* name, const char* text) {
        QAction* action = m_popupMenu1->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    const auto separator = [this](const char* name) {
        m_popupMenu1->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    add("Add1", "Add");
    add("Delete1", "Delete");
    separator("N3");
    add("Play1", "Play");
    add("Stop1", "Stop");
    separator("N2");
    add("Clear1", "Clear");
}

void TMain::connectHandlers() {
    // Every handler runs inside the guard, so no error crosses the event loop.
    const auto run = [this](void (TMain::*handler)()) {
        return [this, handler] {
            guarded(this, m_services.errors, [this, handler] { (this->*handler)(); });
        };
    };
    const auto action = [this](const char* name) {
        return m_popupMenu1->findChild<QAction*>(QString::fromLatin1(name));
    };
    connect(action("Add1"), &QAction::triggered, this, run(&TMain::Add1Click));
    connect(action("Delete1"), &QAction::triggered, this, run(&TMain::Delete1Click));
    connect(action("Play1"), &QAction::triggered, this, run(&TMain::Play1Click));
    connect(action("Stop1"), &QAction::triggered, this, run(&TMain::Stop1Click));
    connect(action("Clear1"), &QAction::triggered, this, run(&TMain::Clear1Click));
    connect(ui->ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        m_popupMenu1->popup(ui->ListView1->viewport()->mapToGlobal(pos));
    });
    connect(ui->ListView1->header(), &QHeaderView::sectionClicked, this, run(&TMain::Sortwindow));
    connect(ui->Encode, &QPushButton::clicked, this, run(&TMain::EncodeClick));
    connect(ui->ChangeEnc, &QPushButton::clicked, this, run(&TMain::ChangeEncClick));
    connect(ui->ChangeSave, &QPushButton::clicked, this, run(&TMain::ChangeSaveClick));
    connect(ui->Normalbox, &QCheckBox::clicked, this, run(&TMain::NormalboxClick));
    connect(ui->CCITTbox, &QCheckBox::clicked, this, run(&TMain::CCITTboxClick));
    connect(ui->Musicianbox, &QCheckBox::clicked, this, run(&TMain::MusicianboxClick));
    connect(ui->ATbox, &QCheckBox::clicked, this, run(&TMain::ATboxClick));
    connect(ui->Email, &ClickLabel::clicked, this, run(&TMain::EmailClick));
    connect(ui->Label10, &ClickLabel::clicked, this, run(&TMain::Label10Click));
    connect(ui->Label13, &ClickLabel::clicked, this, run(&TMain::Label13Click));
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    // A double click anywhere on the list plays, also on the empty space below the items.
    // The list handles the click first: a second press that lands on another row selects
    // that row, and it is the one to play. Main thread only, so one flag serves every window.
    static bool forwarding = false;
    if (!forwarding && watched == ui->ListView1->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding = false;
        guarded(this, m_services.errors, [this] { Play1Click(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<std::string> TMain::openFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> leftOut;
    for (const std::string& path : paths) {
        const std::size_t before = m_fileList->list().count();
        DropFile1->DropFiles({path});
        if (m_fileList->list().count() == before) leftOut.push_back(path);
    }
    return leftOut;
}

EncoderOptions TMain::boxOptions() const {
    EncoderOptions o;
    o.bitrate = bytesOf(ui->Bitratebox->currentText());
    o.copyright = ui->Copyrightbox->isChecked();
    o.high = ui->Highbox->isChecked();
    o.original = ui->Originalbox->isChecked();
    o.downmix = ui->Downmixbox->isChecked();
    o.crc = ui->CRCbox->isChecked();
    o.musician = ui->Musicianbox->isChecked();
    o.at = ui->ATbox->isChecked();
    o.ccitt = ui->CCITTbox->isChecked();
    o.normal = ui->Normalbox->isChecked();
    return o;
}

void TMain::showBoxOptions(const EncoderOptions& o) {
    ui->Bitratebox->setCurrentText(shown(o.bitrate));
    ui->Copyrightbox->setChecked(o.copyright);
    ui->Highbox->setChecked(o.high);
    ui->Originalbox->setChecked(o.original);
    ui->Downmixbox->setChecked(o.downmix);
    ui->CRCbox->setChecked(o.crc);
    ui->Musicianbox->setChecked(o.musician);
    ui->ATbox->setChecked(o.at);
    ui->CCITTbox->setChecked(o.ccitt);
    ui->Normalbox->setChecked(o.normal);
}

void TMain::showEncodeRule() { ui->Encode->setEnabled(m_encodeRule.enabled()); }

void TMain::applyPairRule(PairBox clicked) {
    EncoderOptions o = boxOptions();
    carrowick::applyPairRule(o, clicked);
    // Only the pairs can change; the bitrate text the user may be typing stays alone.
    ui->Normalbox->setChecked(o.normal);
    ui->CCITTbox->setChecked(o.ccitt);
    ui->Musicianbox->setChecked(o.musician);
    ui->ATbox->setChecked(o.at);
}

void TMain::Add1Click() {
    if (!m_openDialog1.execute(this)) return;
    m_fileList->addSelection(m_openDialog1.files());
    m_encodeRule.onAddConfirmed();
    showEncodeRule();
}

void TMain::ChangeEncClick() {
    if (!m_encodedir.execute(this)) return;
    // Any other file is ignored without a word; the dialog still keeps the name.
    const auto folder = encoderFolderFromChoice(m_encodedir.fileName());
    if (!folder) return;
    storeValue(*openStore(), settings::kEncodepath, *folder);
    showEncoderFolder(*folder);
    m_encodeRule.onEncoderAccepted(!m_fileList->list().empty());
    showEncodeRule();
}

void TMain::Delete1Click() {
    m_fileList->removeRows(FileListModel::rowsOf(ui->ListView1->selectionModel()->selection()));
    m_encodeRule.onDelete(m_fileList->list().empty());
    showEncodeRule();
}

void TMain::Loadsettings() {
    const StartSettings stored = readStartSettings(*openStore());
    if (!stored.apply) {
        showSaveFolder(m_services.startFolder());
    } else {
        m_openDialog1.options().initialDir = shown(stored.loadpath);
        m_saveDialog1.options().initialDir = shown(stored.savepath);
        m_encodedir.options().initialDir = shown(stored.encodepath);
        showSaveFolder(stored.savepath);
        showEncoderFolder(stored.encodepath);
        ui->Bitratebox->setCurrentText(shown(stored.bitrate));
    }
    // Told after the values are in place, in the box the store's errors use.
    if (!stored.notice.empty()) throw Error(stored.notice);
}

void TMain::EncodeClick() {
    // A second click can only come from a path the input block does not see
    // (an accessibility action, say): one run at a time.
    if (m_encoding) return;
    BatchRequest request;
    request.openDialogFileName = m_openDialog1.fileName();
    request.files = m_fileList->list().items();
    request.options = boxOptions();
    request.saveFolder = m_saveFolder;
    request.powerdown = ui->Powerdown->isChecked();

    // A run that must fail for every file is not started: one box says why,
    // and nothing is stored, written or run.
    const std::unique_ptr<SettingsStore> store = openStore();
    if (const auto refusal =
            refusalFor(request, encoderFolderFor(request, *store), m_services.probe)) {
        m_services.errors.present(this, shown(*refusal));
        return;
    }

    // The window keeps painting while the encoder runs but takes no input:
    // input (a close request too) that arrives meanwhile is eaten, or dropped
    // when the run ends, so a click made during a long run cannot start
    // anything afterwards.
    m_encoding = true;
    struct RunEnd {
        TMain* window;
        ~RunEnd() {
            window->ui->Encode->setText(QString::fromLatin1(kEncodeCaption));
            window->m_encoding = false;
        }
    } runEnd{this};
    const RunInputBlock inputBlock;
    struct Progress final : RunObserver {
        TMain* window;
        std::size_t count;
        Progress(TMain* w, std::size_t n) : window(w), count(n) {}
        void fileStarted(std::size_t index, const std::string& wavPath) override {
            window->showProgress(index, count, wavPath);
        }
    } progress(this, request.files.size());
    RunObservers observers({&progress, &m_services.report});
    runEncodeBatch(request, *store, m_services.batch, observers);
}

void TMain::showProgress(std::size_t index, std::size_t count, const std::string& wavPath) {
    ui->Encode->setText(
        QStringLiteral("Encoding %1 of %2: %3")
            .arg(index + 1)
            .arg(count)
            .arg(shown(namePart(wavPath)).replace(QLatin1Char('&'), QStringLiteral("&&"))));
}

void TMain::EmailClick() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kEmailLink))); }

void TMain::Label10Click() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomepageLink))); }

void TMain::ChangeSaveClick() {
    if (!m_saveDialog1.execute(this)) return;
    // Only the folder counts: the name is thrown away and no file is made.
    const std::string folder = saveFolderFromChoice(m_saveDialog1.fileName());
    storeValue(*openStore(), settings::kSavepath, folder);
    showSaveFolder(folder);
}

void TMain::Addtolist(QObject* /*Sender*/, const std::string& FileWithPath,
                      const std::string& /*FileName*/, const std::string& Extension) {
    if (Extension != "wav") return;
    m_fileList->append(FileWithPath);
    m_encodeRule.onDropAppended();
    showEncodeRule();
}

void TMain::NormalboxClick() { applyPairRule(PairBox::Normal); }

void TMain::CCITTboxClick() { applyPairRule(PairBox::CCITT); }

void TMain::MusicianboxClick() { applyPairRule(PairBox::Musician); }

void TMain::ATboxClick() { applyPairRule(PairBox::AT); }

void TMain::Label13Click() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kZembrelLink))); }

void TMain::Sortwindow() { m_fileList->sortByCaption(); }

void TMain::Clear1Click() {
    m_fileList->clear();
    m_encodeRule.onClear();
    showEncodeRule();
}

void TMain::Play1Click() {
    const auto rows = FileListModel::rowsOf(ui->ListView1->selectionModel()->selection());
    if (rows.empty()) return;
    // The name is set before the open, so after a failed open "Stop" keeps
    // reporting that no device is open until a "Play" succeeds.
    m_mediaFileName = m_fileList->list().caption(rows.front());
    mediaPlayer1().open(m_mediaFileName);
    mediaPlayer1().play();
}

void TMain::Stop1Click() {
    if (m_mediaFileName.empty()) return;
    mediaPlayer1().stop();
    mediaPlayer1().close();
    m_mediaFileName.clear();
}

void TMain::showSaveFolder(const std::string& folder) {
    m_saveFolder = folder;
    ui->Label3->setText(shown(folder));
}

void TMain::showEncoderFolder(const std::string& folder) {
    m_encoderFolder = folder;
    ui->Enclocation->setText(shown(folder));
}

std::unique_ptr<SettingsStore> TMain::openStore() const { return m_services.openStore(); }

Player& TMain::mediaPlayer1() { return m_services.player; }

}  // namespace carrowick
