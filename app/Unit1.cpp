#include "app/Unit1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/desktopnotifier.h"
#include "app/errorbox.h"
#include "app/filelistmodel.h"
#include "app/hints.h"
#include "app/messagebox.h"
#include "app/runinputpolicy.h"
#include "app/scaling.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/version.h"
#include "encoding/batchrun.h"
#include "encoding/runchecks.h"
#include "encoding/runreport.h"
#include "app/dropfile.h"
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
// A spin box holds an int; no machine comes near this many processors.
constexpr std::size_t kMostJobs = 4096;

QString shown(const std::string& bytes) { return FileListModel::toDisplay(bytes); }
std::string bytesOf(const QString& text) { return FileListModel::fromDisplay(text); }
// A text for a button caption: an "&" shows as it is instead of marking a key.
QString asCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The width a push button's style leaves for its caption.
int captionRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    const QSize around =
        button.style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), &button);
    return button.width() - around.width();
}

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

// The run as the window follows it: the Stop caption with the progress, each
// row's mark as its file ends, and the user's Stop. The list cannot change
// during the run, so a file's index in the run is its row.
class TMain::WindowRun final : public RunObserver {
public:
    WindowRun(TMain& window, const std::vector<std::string>& files)
        : m_window(window), m_files(files) {}

    void fileStarted(std::size_t index, const std::string& /*wavPath*/) override {
        m_running.push_back(index);
        showProgress();
    }
    void fileEnded(std::size_t index, const FileResult& result) override {
        m_running.erase(std::remove(m_running.begin(), m_running.end(), index), m_running.end());
        ++m_done;
        m_window.m_fileList->setMark(index, result);
        showProgress();
    }
    void runEnded(const RunSummary& summary) override {
        // The files never started get their mark too, also when the run ends
        // on a batch file it could not write.
        for (std::size_t row = 0; row < summary.results.size(); ++row)
            m_window.m_fileList->setMark(row, summary.results[row]);
    }
    bool stopRequested() override { return m_stopped; }

    // The Stop button: ends the running encoders at once, and no file starts after them.
    void stop() {
        m_stopped = true;
        m_window.m_services.batch.stopAll();
    }

private:
    void showProgress() {
        const std::size_t count = m_files.size();
        QString progress;
        if (m_running.size() == 1) {
            const std::size_t index = m_running.front();
            const QString head = QStringLiteral("%1 of %2: ").arg(index + 1).arg(count);
            // A long name is shortened in its middle, so that "Stop" and how
            // far the run is stay in sight.
            const QPushButton& button = *m_window.ui->Encode;
            const QFontMetrics metrics = button.fontMetrics();
            const int room =
                captionRoom(button) - metrics.horizontalAdvance(QStringLiteral("Stop  ()") + head);
            progress = head + metrics.elidedText(shown(namePart(m_files[index])), Qt::ElideMiddle,
                                                 std::max(0, room));
        } else if (m_running.size() > 1) {
            progress = QStringLiteral("%1 done, %2 running, of %3")
                           .arg(m_done)
                           .arg(m_running.size())
                           .arg(count);
        } else {
            return;  // between two files: the last progress stands
        }
        m_window.ui->Encode->setText(QStringLiteral("Stop  (%1)").arg(asCaption(progress)));
    }

    TMain& m_window;
    const std::vector<std::string>& m_files;
    std::vector<std::size_t> m_running;
    std::size_t m_done = 0;
    bool m_stopped = false;
};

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
    // Screen readers: the bitrate and files-at-once boxes are named by their
    // captions, the caption-less power-off box by the text beside it, and the
    // two "Change" buttons say what they change.
    ui->Label4->setBuddy(ui->Bitratebox);
    ui->Powerdown->setAccessibleName(ui->Label15->text());
    ui->Label16->setBuddy(ui->Jobsbox);
    ui->Jobsbox->setMaximum(
        static_cast<int>(std::min<std::size_t>(m_services.processors, kMostJobs)));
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
        dispatch(DropFile1, [&] { Addtolist(sender, fileWithPath, fileName, extension); });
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
    // What the last run did, when it powered off with failures: taken now,
    // before any run of this start can write the report, and shown once the
    // window is up.
    guarded(this, m_services.errors, [this] {
        const std::optional<std::string> text = takeUnshownSummary(m_services.report);
        if (!text) return;
        QTimer::singleShot(0, this, [this, shownText = shown(*text)] {
            m_services.messages.show(this, MessageKind::Warning, shownText);
        });
    });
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
    onAction("Delete1", &TMain::Delete1Click);
    onAction("Play1", &TMain::Play1Click);
    onAction("Stop1", &TMain::Stop1Click);
    onAction("Clear1", &TMain::Clear1Click);
    connect(ui->ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        dispatch(ui->ListView1,
                 [this, pos] { m_popupMenu1->popup(ui->ListView1->viewport()->mapToGlobal(pos)); });
    });
    connect(ui->ListView1->header(), &QHeaderView::sectionClicked, this,
            run(ui->ListView1->header(), &TMain::Sortwindow));
    connect(ui->Encode, &QPushButton::clicked, this, run(ui->Encode, &TMain::EncodeClick));
    connect(ui->ChangeEnc, &QPushButton::clicked, this, run(ui->ChangeEnc, &TMain::ChangeEncClick));
    connect(ui->ChangeSave, &QPushButton::clicked, this,
            run(ui->ChangeSave, &TMain::ChangeSaveClick));
    connect(ui->Normalbox, &QCheckBox::clicked, this, run(ui->Normalbox, &TMain::NormalboxClick));
    connect(ui->CCITTbox, &QCheckBox::clicked, this, run(ui->CCITTbox, &TMain::CCITTboxClick));
    connect(ui->Musicianbox, &QCheckBox::clicked, this,
            run(ui->Musicianbox, &TMain::MusicianboxClick));
    connect(ui->ATbox, &QCheckBox::clicked, this, run(ui->ATbox, &TMain::ATboxClick));
    connect(ui->Email, &ClickLabel::clicked, this, run(ui->Email, &TMain::EmailClick));
    connect(ui->Label10, &ClickLabel::clicked, this, run(ui->Label10, &TMain::Label10Click));
    connect(ui->Label13, &ClickLabel::clicked, this, run(ui->Label13, &TMain::Label13Click));
}

void TMain::dispatch(const QObject* source, const std::function<void()>& handler) {
    if (m_runPolicy && !m_runPolicy->lets(source)) return;
    guarded(this, m_services.errors, handler);
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    // A double click anywhere on the list plays, also on the empty space below the items.
    // The list handles the click first: a second press that lands on another row selects
    // that row, and it is the one to play. Main thread only, so one flag serves every window.
    static bool forwarding = false;
    if (!forwarding && watched == ui->ListView1->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        if (m_runPolicy) return true;
        forwarding = true;
        QCoreApplication::sendEvent(watched, event);
        forwarding = false;
        dispatch(watched, [this] { Play1Click(); });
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
    noteSkipped(m_openDialog1.files());
}

void TMain::noteSkipped(std::vector<std::string> paths) {
    paths.erase(
        std::remove_if(paths.begin(), paths.end(),
                       [](const std::string& p) { return !FileList::isOtherCaseWavPath(p); }),
        paths.end());
    if (paths.empty()) return;
    m_services.messages.show(this, MessageKind::Information, shown(skippedWavNotice(paths)));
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
    const StartSettings stored = readStartSettings(*openStore(), m_services.processors);
    if (stored.loadpath) m_openDialog1.options().initialDir = shown(*stored.loadpath);
    if (stored.savepath) m_saveDialog1.options().initialDir = shown(*stored.savepath);
    showSaveFolder(stored.savepath ? *stored.savepath : m_services.startFolder());
    if (stored.encodepath) {
        m_encodedir.options().initialDir = shown(*stored.encodepath);
        showEncoderFolder(*stored.encodepath);
    }
    ui->Bitratebox->setCurrentText(shown(stored.bitrate));
    ui->Jobsbox->setValue(static_cast<int>(stored.jobs));
    // Told after the values are in place, in the box the store's errors use.
    if (!stored.notice.empty()) throw Error(stored.notice);
}

void TMain::EncodeClick() {
    // During a run the button is Stop.
    if (m_run) {
        m_run->stop();
        return;
    }
    BatchRequest request;
    request.openDialogFileName = m_openDialog1.fileName();
    request.files = m_fileList->list().items();
    request.options = boxOptions();
    request.saveFolder = m_saveFolder;
    request.powerdown = ui->Powerdown->isChecked();
    request.jobs = static_cast<std::size_t>(ui->Jobsbox->value());

    // A run that cannot succeed for any file is not started: one box says
    // why, and nothing is stored, written or run.
    const std::unique_ptr<SettingsStore> store = openStore();
    if (const auto refusal =
            refusalFor(request, encoderFolderFor(request, *store), m_services.probe)) {
        m_services.messages.show(this, MessageKind::Warning, shown(*refusal));
        return;
    }

    m_fileList->clearMarks();
    RunSummary summary;
    bool closeWanted = false;
    {
        WindowRun run(*this, request.files);
        RunInputPolicy policy(*this, *ui->Encode, m_services.messages, [&run] { run.stop(); });
        struct RunScope {
            TMain& window;
            ~RunScope() {
                window.m_run = nullptr;
                window.m_runPolicy = nullptr;
                window.ui->Encode->setText(QString::fromLatin1(kEncodeCaption));
            }
        } scope{*this};
        m_run = &run;
        m_runPolicy = &policy;
        RunObservers observers({&run, &m_services.report});
        try {
            summary = runEncodeBatch(request, *store, m_services.batch, observers);
        } catch (...) {
            // The error box tells of this run; the next start need not.
            m_services.report.markShown();
            throw;
        }
        closeWanted = policy.closeWanted();
    }
    // Only a run that powers off leaves its summary for the next start: the
    // user saw this one end (its box, or the Stop they pressed).
    if (!summary.shutdownRequested) m_services.report.markShown();
    if (closeWanted) {
        close();
        return;
    }
    showRunEnd(summary, request.files);
}

void TMain::showRunEnd(const RunSummary& summary, const std::vector<std::string>& files) {
    // A run that powers off shows its summary at the next start. A stopped
    // run says how far it came ("Stopped after 2 of 20 files.").
    if (summary.shutdownRequested) return;
    if (!isActiveWindow())
        m_services.notifier.notify(QStringLiteral("Carrowick"), shown(summaryLine(summary)));
    m_services.messages.show(this,
                             summary.failed() > 0 ? MessageKind::Warning : MessageKind::Information,
                             shown(summaryText(summary, files, m_services.report.note())));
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
    if (Extension != "wav") {
        // The files of one drop arrive one by one: they are told of together.
        if (!FileList::isOtherCaseWavPath(FileWithPath)) return;
        if (m_skippedDrops.empty())
            QTimer::singleShot(0, this, [this] {
                guarded(this, m_services.errors,
                        [this] { noteSkipped(std::exchange(m_skippedDrops, {})); });
            });
        m_skippedDrops.push_back(FileWithPath);
        return;
    }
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
