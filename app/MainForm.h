// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MainForm: the main screen. It lives for the whole run and holds its state: the current cell
// is the text of CellIdLabel, the notes are the texts of the two note boxes, and the photo on
// show is CurrentPhoto. Each action is a small method, kept in its own source file:
//   MainForm.cpp          construction, LoadSettings, showing a photo
//   MainFormCell.cpp      the CellID action
//   MainFormPhotos.cpp    Shot, Picture, CaptureToStore, RecordPhoto
//   MainFormNotes.cpp     Next photo, Write notes
//   MainFormRemove.cpp    Edit Photo, Remove photo, Remove Cell (shared with the browse
//                         screen: screens/PhotoActions.h)
//   MainFormOpeners.cpp   About, Settings, SlideShow, Browse shots, Learn this place
//   MainFormExport.cpp    Export places
//   MainFormStore.cpp     what the store holds after another screen; the question at exit
#include "cell/CellTowerReader.h"
#include "media/PreviewDecoder.h"
#include "screens/ImageButton.h"
#include "store/Store.h"

#include "ProgramVersion.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class PreviewBox;
struct TagWriteResult;

class MainForm : public QWidget {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // The caption the window carries once start-up is done, and the title of every message box.
    static constexpr const char* kCaption = kProgramCaption;

    // StoreDir, PreferredWidth and PreferredHeight for this run. The settings screen changes
    // them after it has saved them.
    StoreSettings& Settings() { return m_settings; }
    // Reads StoreDir, PreferredWidth and PreferredHeight from settings.ini (defaults when it is
    // missing; a store that cannot be read is reported and the defaults are used). Writes nothing.
    void LoadSettings();
    // The store changed on disk (another device's changes merged): reads the settings again and
    // shows the cell's notes as the store now holds them, where the user has not typed over them.
    void StoreChangedElsewhere();
    // The full path of the photo on show (UTF-8); empty when none.
    const std::string& CurrentPhoto() const { return m_currentPhoto; }

    // The actions, as the buttons and menu items run them.
    void CellIdAction();
    void ShotAction();
    void PictureAction();
    void NextPhoto();
    void WriteNotes();
    void EditPhoto();
    void RemovePhoto();
    void RemoveCell();
    void OpenAbout();
    void OpenSettings();
    void OpenSlideShow();
    // The slide show of the place named `place`, or, when it is empty, of the single cell `cell`
    // (a reminder's "Show photos"): a slide show already open turns to it, else one opens over
    // whatever is open. A place the store does not hold (any more) is told in a message.
    void ShowPhotosOf(const std::string& place, const std::string& cell);
    void OpenBrowse();
    void ExportPlaces();
    void LearnPlace();
    // How long "Learn this place" follows the cell and how often it asks (5 minutes, every 10 s).
    void SetLearnTiming(int seconds, int intervalMs)
    {
        m_learnSeconds = seconds;
        m_learnIntervalMs = intervalMs;
    }

    // Files the camera's photo in StoreDir. The photo's full path, or empty when no photo was
    // taken; std::nullopt when the shot was refused (already reported to the user).
    std::optional<std::string> CaptureToStore();
    // Records `photo` (full path; empty = none was taken or chosen) under `cell`. `ownCopy`: the
    // photo is a copy this action made, removed again when its entry cannot be recorded.
    // `tagged`: the photo is a copy written with its tag already (WriteTaggedCopy), and this is
    // what its tag write did.
    void RecordPhoto(const std::string& cell, const std::string& photo, bool ownCopy = false,
        const TagWriteResult* tagged = nullptr);

    // True when a note box holds text that differs from what the store holds for it (the cell
    // note of the cell on show, the note of the photo on show; a store that cannot be read
    // counts as holding nothing).
    bool HasUnrecordedNotes() const;

protected:
    // While a modal screen or box is open over the window, the soft keys are disabled.
    bool event(QEvent* event) override;
    // Exit and the window's close: with notes typed and not recorded, asks first whether to
    // record them, discard them or stay.
    void closeEvent(QCloseEvent* event) override;

private:
    // Faces of the large buttons (FORM1_IMAGELIST1) and of the small ones (FORM1_IMAGELIST2).
    enum class LargeFace {
        CellId = 0,
        Exit = 1,
        Shot = 2,
        Picture = 3,
        CellIdPressed = 4,
        ExitPressed = 5,
        ShotPressed = 6,
        PicturePressed = 7,
    };
    enum class SmallFace { NextPhoto = 0, WriteNote = 1, NextPhotoPressed = 2, WriteNotePressed = 3 };

    // The serving cell, asked while the window keeps painting; `why` as QueryCellId gives it.
    std::string AskCell(CellFailure& why);
    // Why no cell is known, in one line ("No cell: ..."), on stderr and in a message after `before`.
    static QString NoCellText(CellFailure why);
    void TellNoCell(CellFailure why, const QString& before = {});

    void BuildMenuBar();
    void BuildControls();
    // Shows `photo` in PreviewBox (the wait cursor around the decoding) and makes it CurrentPhoto.
    void ShowPhoto(const std::string& photo);
    void ShowNoPhoto();
    // The text of CellIdLabel, CellNoteBox and PhotoNoteBox as UTF-8.
    std::string Cell() const;
    std::string CellNote() const;
    std::string PhotoNote() const;
    void SetCellNote(const std::string& note);
    void SetPhotoNote(const std::string& note);
    // The cell section of the store may take the cell note: asks when another one is stored.
    bool MayUpdateCellNote(const std::string& stored);
    // The cell note a photo and the store take, given the stored one: the typed note, once
    // MayUpdateCellNote agreed (else the box shows the stored note again, and that is it).
    std::string ChosenCellNote(const std::string& stored);
    // The cell note typed, recorded with no photo: NothingNew when it is empty or the one stored,
    // Declined when the user keeps the stored one, Failed when the store could not be read or
    // saved (the message is shown).
    enum class CellNoteOnly { NothingNew, Declined, Recorded, Failed };
    CellNoteOnly RecordCellNoteAlone(const std::string& cell, bool cue);
    // The lines a notes message adds about the photo's tag: `written` when it went in, else why not.
    static QString TagLines(const TagWriteResult& tag, const QString& written);

    // What the store holds for the note boxes: the cell note of the cell on show, the note of
    // the photo on show (empty when none, or when it is not recorded under the cell); nothing
    // stored when no cell is on show.
    Valued<StoredNotes> ReadStoredNotes() const;
    // Runs `screen` (a screen that can change the store, shown modally), then shows what the
    // store holds: a note box the user had not changed takes the stored note, one the user had
    // typed into keeps its text; the photo on show stays while it is recorded under the cell,
    // else the cell's first photo is shown.
    void ShowStoreAfter(const std::function<void()>& screen);
    // Shows what the store holds for the cell on show: a note box the user typed into keeps its
    // text. After another screen (`afterScreen`) the photo on show is shown again while it is
    // recorded under the cell, else the cell's first photo, and a store that cannot be read is
    // reported; after a sync merge only the notes are taken, and a failure waits for the next
    // action that reads the store.
    void ShowStoredNotes(bool cellNoteTyped, bool photoNoteTyped, bool afterScreen);

    StoreSettings m_settings;
    std::string m_currentPhoto;
    int m_learnSeconds = 300;
    int m_learnIntervalMs = 10000;
    std::unique_ptr<PreviewDecoder> m_decoder;
    ImageList m_largeButtonImages;
    ImageList m_smallButtonImages;

    QWidget* m_softKeyBar = nullptr;
    QMenu* m_menuPopup = nullptr;
    QMenu* m_toolsPopup = nullptr;
    QLabel* m_cellNoteCaption = nullptr;
    QLabel* m_cellIdLabel = nullptr;
    QLineEdit* m_cellNoteBox = nullptr;
    ImageButton* m_cellIdButton = nullptr;
    ImageButton* m_exitButton = nullptr;
    ImageButton* m_shotButton = nullptr;
    ImageButton* m_pictureButton = nullptr;
    PreviewBox* m_previewBox = nullptr;
    QPlainTextEdit* m_photoNoteBox = nullptr;
    ImageButton* m_nextPhotoButton = nullptr;
    ImageButton* m_writeNoteButton = nullptr;
};
