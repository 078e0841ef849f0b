// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/boxes/errorbox.h"
#include "app/boxes/messagebox.h"
#include "app/list/dropfile.h"
#include "app/list/filelistmodel.h"
#include "app/list/listfeed.h"
#include "app/list/listview.h"
#include "app/list/skippednotice.h"
#include "app/list/walksign.h"
#include "app/run/lastrunnotice.h"
#include "app/run/runend.h"
#include "app/run/windowrun.h"
#include "app/widgets/displaytext.h"
#include "app/widgets/hints.h"
#include "app/widgets/scaling.h"
#include "app/window/formparts.h"
#include "base/error.h"
#include "base/version.h"
#include "encoding/runchecks.h"
#include "encoding/runreport.h"
#include "filelist/player.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"
#include "ui_Unit1.h"

// The logo lives in a static library, whose resources must be registered by hand.
static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace carrowick {

namespace {

// The window font: the desktop's own face at the 11-pixel cell the layout was drawn for.
constexpr int kWindowFontPixels = 11;
constexpr int kCreditFontPixels = 13;
constexpr int kLengthColumnWidth = 60;
constexpr int kFormatColumnWidth = 160;
constexpr int kSizeColumnWidth = 70;
constexpr int kNameColumnWidth = 618 - kLengthColumnWidth - kFormatColumnWidth - kSizeColumnWidth;
constexpr const char* kEncodeCaption = "&Encode";
// A spin box holds an int; no machine comes near this many processors.
constexpr std::size_t kMostJobs = 4096;

QString shown(const std::string& bytes) { return toDisplay(bytes); }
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
    describeForScreenReaders(*ui);
    tieCaptionsToTheirBoxes(*ui);
    fillModeChoices(*ui);
    ui->Jobsbox->setMaximum(
        static_cast<int>(std::min<std::size_t>(m_services.processors, kMostJobs)));

    m_fileList = new FileListModel(this);
    m_skipped = new SkippedNotice(*this, m_services.messages, m_services.errors);
    ui->ListView1->setModel(m_fileList);
    ui->ListView1->header()->setStretchLastSection(false);
    ui->ListView1->header()->setSectionsClickable(true);
    // The facts' columns as wide as their usual texts; Name takes the rest.
    ui->ListView1->setColumnWidth(FileListModel::NameColumn, kNameColumnWidth);
    ui->ListView1->setColumnWidth(FileListModel::LengthColumn, kLengthColumnWidth);
    ui->ListView1->setColumnWidth(FileListModel::FormatColumn, kFormatColumnWidth);
    ui->ListView1->setColumnWidth(FileListModel::SizeColumn, kSizeColumnWidth);
    m_popupMenu1 = makePopupMenu1(this);
    m_feed = std::make_unique<ListFeed>(
        *m_fileList, *m_skipped, m_services.dialogs,
        m_services.lookAt ? m_services.lookAt : FolderWalk::looker(m_services.looks),
        m_services.walkFolder ? m_services.walkFolder : FolderWalk::walker(m_services.looks));
    m_feed->setOnAppended([this] {
        m_encodeRule.onDropAppended();
        showEncodeRule();
    });
    WalkSign::follow(*m_feed, *ui->ListView1);
    new ListViewParts(*ui->ListView1, *m_fileList, *m_popupMenu1,
                      [this] { dispatch(ui->ListView1->viewport(), [this] { Play1Click(); }); });

    DropFile1 = new TDropFile(this);
    DropFile1->setDropTarget(ui->ListView1);
    DropFile1->setOnDropFile([this](QObject* sender, const std::string& fileWithPath,
                                    const std::string& fileName, const std::string& extension) {
        dispatch(DropFile1, [&] { Addtolist(sender, fileWithPath, fileName, extension); });
    });

    m_layoutScale = fitToScreen(*this);

    connectHandlers();
    installHintBehaviour();
    // The creation event: an error here is shown and start-up goes on.
    guarded(this, m_services.errors, [this] { Loadsettings(); });
    // What the last run did, when it powered off with failures or was cut
    // short: read once the window is up, before a run of this start begins.
    QTimer::singleShot(0, this, [this] {
        if (m_run) return;
        tellOfLastRun(*this, m_services.report, m_services.looks, m_services.messages,
                      m_services.errors,
                      [this](const std::vector<std::string>& files,
                             const std::vector<std::string>& roots) { putBack(files, roots); });
    });
}

TMain::~TMain() = default;

void TMain::connectHandlers() {
    // Every handler runs through dispatch, so no error crosses the event loop
    // and nothing but Stop acts during a run.
    const auto run = [this](const QObject* source, void (TMain::*handler)()) {
        return
            [this, source, handler] { dispatch(source, [this, handler] { (this->*handler)(); }); };
    };
    const auto onAction = [this, &run](const char* name, void (TMain::*handler)()) {
        QAction* action = m_popupMenu1->findChild<QAction*>(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, run(action, handler));
    };
    onAction("Add1", &TMain::Add1Click);
    onAction("AddFolder1", &TMain::AddFolder1Click);
    onAction("Delete1", &TMain::Delete1Click);
    onAction("Play1", &TMain::Play1Click);
    onAction("Stop1", &TMain::Stop1Click);
    onAction("Clear1", &TMain::Clear1Click);
    onAction("EncodeFailed1", &TMain::EncodeFailed1Click);
    // Offered only while the last run's failures are in the list.
    connect(m_popupMenu1, &QMenu::aboutToShow, this, [this] {
        m_popupMenu1->findChild<QAction*>(QStringLiteral("EncodeFailed1"))
            ->setVisible(!m_fileList->failedRows().empty());
    });
    connect(ui->ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        dispatch(ui->ListView1,
                 [this, pos] { m_popupMenu1->popup(ui->ListView1->viewport()->mapToGlobal(pos)); });
    });
    connect(ui->ListView1->header(), &QHeaderView::sectionClicked, this,
            run(ui->ListView1->header(), &TMain::Sortwindow));
    const std::pair<QAbstractButton*, void (TMain::*)()> buttons[] = {
        {ui->Encode, &TMain::EncodeClick},
        {ui->ChangeEnc, &TMain::ChangeEncClick},
        {ui->ChangeSave, &TMain::ChangeSaveClick},
        {ui->Normalbox, &TMain::NormalboxClick},
        {ui->CCITTbox, &TMain::CCITTboxClick},
        {ui->Musicianbox, &TMain::MusicianboxClick},
        {ui->ATbox, &TMain::ATboxClick}};
    for (const auto& [button, handler] : buttons)
        connect(button, &QAbstractButton::clicked, this, run(button, handler));
    for (QComboBox* choice : {ui->Modebox, ui->Qualitybox}) {
        connect(choice, &QComboBox::currentIndexChanged, this, run(choice, &TMain::ModeboxChange));
    }
    const std::pair<ClickLabel*, void (TMain::*)()> links[] = {{ui->Email, &TMain::EmailClick},
                                                               {ui->Label10, &TMain::Label10Click},
                                                               {ui->Label13, &TMain::Label13Click}};
    for (const auto& [label, handler] : links)
        connect(label, &ClickLabel::clicked, this, run(label, handler));
}

void TMain::dispatch(const QObject* source, const std::function<void()>& handler) {
    if (m_run && !m_run->lets(source)) return;
    guarded(this, m_services.errors, handler);
}

void TMain::openFiles(const std::vector<std::string>& paths,
                      const std::function<void(const std::string&, const std::string&)>& leftOut) {
    for (const std::string& path : paths) m_feed->given(path, leftOut);
}

void TMain::putBack(const std::vector<std::string>& files, const std::vector<std::string>& roots) {
    std::vector<std::string> single;
    for (std::size_t i = 0; i < files.size();) {
        const std::string root = i < roots.size() ? roots[i] : std::string();
        std::size_t end = i;
        while (end < files.size() && (end < roots.size() ? roots[end] : std::string()) == root)
            ++end;
        const std::vector<std::string> group(files.begin() + static_cast<std::ptrdiff_t>(i),
                                             files.begin() + static_cast<std::ptrdiff_t>(end));
        if (root.empty()) {
            single.insert(single.end(), group.begin(), group.end());
        } else {
            m_fileList->addFolderFiles(group, root);
            m_encodeRule.onDropAppended();
            showEncodeRule();
        }
        i = end;
    }
    if (!single.empty()) openFiles(single);
}

bool TMain::isAdding() const { return m_feed->busy(); }

EncoderOptions TMain::boxOptions() const { return readBoxOptions(*ui); }

void TMain::showBoxOptions(const EncoderOptions& o) { writeBoxOptions(*ui, o); }

void TMain::ModeboxChange() { showModeRule(*ui); }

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

std::function<void()> TMain::answered(std::function<void()> handler) {
    return [this, handler = std::move(handler)] { guarded(this, m_services.errors, handler); };
}

void TMain::Add1Click() {
    m_openDialog1.open(this, answered([this] {
                           m_fileList->addSelection(m_openDialog1.files());
                           m_encodeRule.onAddConfirmed();
                           showEncodeRule();
                       }));
}

void TMain::AddFolder1Click() { m_feed->addFolder(this, m_openDialog1.options().initialDir); }

void TMain::ChangeEncClick() {
    m_encodedir.open(this, answered([this] {
                         // Any other file is ignored without a word; the dialog
                         // still keeps the name.
                         const auto folder = encoderFolderFromChoice(m_encodedir.fileName());
                         if (!folder) return;
                         storeValue(*openStore(), settings::kEncodepath, *folder);
                         showEncoderFolder(*folder);
                         m_encodeRule.onEncoderAccepted(!m_fileList->list().empty());
                         showEncodeRule();
                     }));
}

void TMain::Delete1Click() {
    m_fileList->removeRows(FileListModel::rowsOf(ui->ListView1->selectionModel()->selection()));
    m_encodeRule.onDelete(m_fileList->list().empty());
    showEncodeRule();
}

void TMain::Loadsettings() {
    const StartSettings stored = readStartSettings(*openStore(), m_services.processors);
    if (stored.loadpath) m_openDialog1.options().initialDir = shown(*stored.loadpath);
    if (stored.savepath) m_saveDialog1.options().initialDir = shown(*stored.savepath);
    showSaveFolder(stored.savepath ? *stored.savepath : m_services.startFolder());
    if (stored.encodepath) m_encodedir.options().initialDir = shown(*stored.encodepath);
    showEncoderFolder(stored.encodepath.value_or(std::string()));
    ui->Bitratebox->setCurrentText(shown(stored.bitrate));
    ui->Jobsbox->setValue(static_cast<int>(stored.jobs));
    showMode(*ui, modeFromValue(stored.mode), qualityFromValue(stored.quality));
    ui->Keepfoldersbox->setChecked(stored.keepFolders);
    ui->Whentherebox->setCurrentIndex(static_cast<int>(existingMp3FromText(stored.whenMp3There)));
    // Told after the values are in place, in the box the store's errors use.
    if (!stored.notice.empty()) throw Error(stored.notice);
}

// The question before a run whose report cannot be written.
std::string TMain::reportQuestion(const std::string& why) {
    return "The run report cannot be written: " + why +
           ".\n\nIf the run is cut short, nothing will say which files were done, and the next "
           "start cannot offer the rest. Encode all the same?";
}

void TMain::EncodeClick() {
    // During a run the button is Stop.
    if (m_run) {
        m_run->stop();
        return;
    }
    encodeRows({});
}

void TMain::EncodeFailed1Click() {
    std::vector<std::size_t> rows = m_fileList->failedRows();
    if (rows.empty() || m_run) return;
    encodeRows(std::move(rows));
}

void TMain::encodeRows(std::vector<std::size_t> rows) {
    BatchRequest request;
    request.openDialogFileName = m_openDialog1.fileName();
    const FileList& list = m_fileList->list();
    if (rows.empty()) {
        request.files = list.items();
        request.roots = list.roots();
    } else {
        for (const std::size_t row : rows) {
            request.files.push_back(list.caption(row));
            request.roots.push_back(list.root(row));
        }
    }
    request.keepFolders = ui->Keepfoldersbox->isChecked();
    request.existing = static_cast<ExistingMp3>(ui->Whentherebox->currentIndex());
    request.options = boxOptions();
    request.saveFolder = m_saveFolder;
    request.powerdown = ui->Powerdown->isChecked();
    request.jobs = static_cast<std::size_t>(ui->Jobsbox->value());

    // A run that cannot succeed for any file is not started: one box says
    // why, and nothing is stored, written or run.
    const std::unique_ptr<SettingsStore> store = openStore();
    if (const Result<> may = checkRun(request, chosenEncoderFolder(*store), m_services.probe);
        !may) {
        m_services.messages.show(this, MessageKind::Warning, shown(may.error()));
        return;
    }
    // A run without its report goes on only when the user says so: cut
    // short, nothing would say which files were done.
    if (const std::string why = m_services.report.whyNotWritable(); !why.empty()) {
        m_services.messages.ask(
            this, shown(reportQuestion(why)),
            [this, request = std::move(request), rows = std::move(rows)](Answer answer) mutable {
                if (answer != Answer::Yes || m_run) return;
                guarded(this, m_services.errors,
                        [&] { startRun(std::move(request), std::move(rows)); });
            });
        return;
    }
    startRun(std::move(request), std::move(rows));
}

void TMain::startRun(BatchRequest request, std::vector<std::size_t> rows) {
    const std::unique_ptr<SettingsStore> store = openStore();
    StoredRunSettings stored = storeRunSettings(request, *store);
    // A preview that plays can still be stopped: the list's menu, with only Stop in it.
    RunMenuKept preview{ui->ListView1,
                        m_popupMenu1,
                        {m_popupMenu1->findChild<QAction*>(QStringLiteral("Stop1"))},
                        [this] { return mediaPlayer1().playing(); }};
    m_run = std::make_unique<WindowRun>(*this, *ui->Encode, *m_fileList, m_services.messages,
                                        m_services.batch, m_services.report, std::move(request),
                                        std::move(stored), m_services.awake, *ui->Powerdown,
                                        *ui->Label15, std::move(preview));
    // Queued: the run is deleted by the handler, never from inside its own call.
    connect(m_run.get(), &WindowRun::ended, this, &TMain::endRun, Qt::QueuedConnection);
    // The row being encoded stays in view, however long the list.
    connect(m_run.get(), &WindowRun::rowStarted, this, [this](std::size_t row) {
        ui->ListView1->scrollTo(m_fileList->index(static_cast<int>(row), 0));
    });
    m_feed->hold();  // a walk under way adds its files after the run
    m_run->setRows(std::move(rows));
    m_run->start();
}

void TMain::terminate(const std::string& why) {
    if (m_run) {
        m_run->terminate(why);
    } else {
        close();
    }
}

void TMain::endRun() {
    if (!m_run) return;
    const RunSummary summary = m_run->summary();
    const std::vector<std::string> files = m_run->files();
    const std::string saveFolder = m_run->saveFolder();
    const bool closeWanted = m_run->closeWanted();
    std::unique_ptr<AwakeHold> awake = m_run->takeAwake();
    // Gone first: the window takes its input back, its close button included.
    m_run.reset();
    ui->Encode->setText(QString::fromLatin1(kEncodeCaption));
    if (closeWanted) {
        close();
        return;
    }
    // A walk under way adds its files after the countdown and the summary:
    // its box must not come before theirs.
    endOfRun(
        *this, m_services, summary, files, std::move(awake), [this] { m_feed->release(); },
        saveFolder);
}

void TMain::EmailClick() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kEmailLink))); }

void TMain::Label10Click() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomepageLink))); }

void TMain::ChangeSaveClick() {
    m_saveDialog1.open(this, answered([this] {
                           const std::string folder =
                               saveFolderFromFolderChoice(m_saveDialog1.fileName());
                           storeValue(*openStore(), settings::kSavepath, folder);
                           showSaveFolder(folder);
                       }));
}

void TMain::Addtolist(QObject* /*Sender*/, const std::string& FileWithPath,
                      const std::string& /*FileName*/, const std::string& Extension) {
    m_feed->dropped(FileWithPath, Extension);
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
    // The handler's guard shows what failed in the error box.
    if (const Result<> opened = mediaPlayer1().open(m_mediaFileName); !opened)
        throw Error(opened.error());
    if (const Result<> played = mediaPlayer1().play(); !played) throw Error(played.error());
}

void TMain::Stop1Click() {
    if (m_mediaFileName.empty()) return;
    const Result<> stopped = mediaPlayer1().stop();
    if (!stopped) throw Error(stopped.error());
    mediaPlayer1().close();
    m_mediaFileName.clear();
}

void TMain::showSaveFolder(const std::string& folder) {
    m_saveFolder = folder;
    ui->Label3->setPath(shown(folder));
}

void TMain::showEncoderFolder(const std::string& folder) {
    m_encoderFolder = folder;
    // With none chosen, the encoder a run would start, and where it was found.
    ui->Enclocation->setPath(
        shown(folder.empty() ? unchosenEncoderCaption(m_services.probe) : folder));
}

std::unique_ptr<SettingsStore> TMain::openStore() const { return m_services.openStore(); }

Player& TMain::mediaPlayer1() { return m_services.player; }

}  // namespace carrowick
