// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/boxes/filedialog.h"
#include "app/run/mainservices.h"
#include "encoding/batchrun.h"
#include "encoding/encoderoptions.h"
#include "filelist/filelist.h"

class QMenu;

namespace Ui {
class TMain;
}

namespace carrowick {

class FileListModel;
class ListFeed;
class Player;
class SettingsStore;
class SkippedNotice;
class TDropFile;
class WindowRun;

// The program's one window. Its controls are the working data (the list, the
// option boxes, the bitrate text); the folders and the dialogs' names are kept
// as bytes beside the captions that show them. Handlers read them, call the
// core and write back.
class TMain final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMain)
public:
    explicit TMain(TMainServices services, QWidget* parent = nullptr);
    ~TMain() override;

    Ui::TMain* form() const { return ui.get(); }
    FileListModel& fileList() { return *m_fileList; }
    FileDialog& openDialog1() { return m_openDialog1; }
    FileDialog& encodedir() { return m_encodedir; }
    FileDialog& saveDialog1() { return m_saveDialog1; }
    QMenu* popupMenu1() const { return m_popupMenu1; }
    // The factor every bound was multiplied by for this desktop's font, or to
    // fit the screen (1 when none).
    double layoutScale() const { return m_layoutScale; }

    // Puts the files given at start into the list through the drop's rule, as
    // they are looked at; `leftOut` hears of those left out (path, why), in order.
    void openFiles(const std::vector<std::string>& paths,
                   const std::function<void(const std::string&, const std::string&)>& leftOut = {});
    // Whether given names are still being looked at (or wait for a run's end).
    bool isAdding() const;

    // The bitrate text and the nine flags as the Settings page shows them.
    EncoderOptions boxOptions() const;
    void showBoxOptions(const EncoderOptions& options);

public slots:
    void Add1Click();
    void AddFolder1Click();
    void ChangeEncClick();
    void Delete1Click();
    void Loadsettings();
    void EncodeClick();
    // "Encode the failed ones again" in the list's menu, after a run with failures.
    void EncodeFailed1Click();
    void EmailClick();
    void Label10Click();
    void ChangeSaveClick();
    void Addtolist(QObject* Sender, const std::string& FileWithPath, const std::string& FileName,
                   const std::string& Extension);
    void NormalboxClick();
    void CCITTboxClick();
    void MusicianboxClick();
    void ATboxClick();
    // The Mode or Quality box changed: the page follows what the mode uses.
    void ModeboxChange();
    void Label13Click();
    void Sortwindow();
    void Clear1Click();
    void Play1Click();
    void Stop1Click();

    // The drop target on the list, and the preview player's open file name
    // (empty when none is taken to be open).
    TDropFile* dropFile1() const { return DropFile1; }
    const std::string& mediaFileName() const { return m_mediaFileName; }
    // True while Encode runs: only its button, reading "Stop", acts.
    bool isEncoding() const { return m_run != nullptr; }
    // The system ends the program (a signal, the machine going down, the
    // session's end; `why` says which): during a run it ends the run, whose
    // rest the next start offers, and closes without asking; otherwise it
    // closes as the close button does.
    void terminate(const std::string& why);
    // The save folder and the encoder folder as the bytes the system uses;
    // Label3 and Enclocation only show them.
    const std::string& saveFolder() const { return m_saveFolder; }
    const std::string& encoderFolder() const { return m_encoderFolder; }

private:
    // The rest of a run cut short back in the list: the files that came in
    // through a folder with it, so they keep its tree; the others as given.
    void putBack(const std::vector<std::string>& files, const std::vector<std::string>& roots);
    // The run has ended: the window is its own again, and says how it went.
    void endRun();
    // Stores the run's settings and starts it: Encode once its questions are answered.
    // Encode of the rows given (the failed ones again), or of the whole list
    // when none are given.
    void encodeRows(std::vector<std::size_t> rows);
    void startRun(BatchRequest request, std::vector<std::size_t> rows);
    static std::string reportQuestion(const std::string& why);
    // Runs `handler` guarded, unless a run is on and `source` is not the Stop button.
    void dispatch(const QObject* source, const std::function<void()>& handler);
    // `handler` as a dialog's or box's answer runs it: guarded too.
    std::function<void()> answered(std::function<void()> handler);
    void connectHandlers();
    void applyPairRule(PairBox clicked);
    // Sets the Encode button to what the rule says now.
    void showEncodeRule();
    std::unique_ptr<SettingsStore> openStore() const;
    Player& mediaPlayer1();
    void showSaveFolder(const std::string& folder);
    void showEncoderFolder(const std::string& folder);

    std::unique_ptr<Ui::TMain> ui;
    TMainServices m_services;
    FileListModel* m_fileList = nullptr;
    EncodeRule m_encodeRule;
    FileDialog m_openDialog1;
    FileDialog m_encodedir;
    FileDialog m_saveDialog1;
    QMenu* m_popupMenu1 = nullptr;
    double m_layoutScale = 1.0;
    TDropFile* DropFile1 = nullptr;
    std::string m_mediaFileName;
    std::string m_saveFolder;
    std::string m_encoderFolder;
    std::unique_ptr<WindowRun> m_run;
    SkippedNotice* m_skipped = nullptr;
    std::unique_ptr<ListFeed> m_feed;
};

}  // namespace carrowick
