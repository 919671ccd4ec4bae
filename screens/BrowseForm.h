// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// BrowseForm: every recorded cell in a list; steps through the photos of the chosen cell with
// their notes and a lamp that is red for photos carrying the tag block. Its edits live in
// BrowseEdits.cpp, its import in PhotoImport.h.
#include "media/PreviewDecoder.h"
#include "places/CellDatabase.h"
#include "screens/ImageButton.h"

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

class PreviewBox;
class QComboBox;
class QMenu;
class QPlainTextEdit;
class QTimer;

// The cell of a list entry: the text before the first "|" (or all of it), without blanks and
// control characters at both ends.
QString CellOfEntry(const QString& entry);
// The cell note of a list entry: the text after the first "|", trimmed the same way; empty
// when there is no "|".
QString NoteOfEntry(const QString& entry);

class BrowseForm : public QDialog {
    Q_OBJECT
public:
    // Built hidden with an empty list (nothing selected), a blank box and a grey lamp.
    explicit BrowseForm(QWidget* parent = nullptr);

    // Clears the list and adds one entry per cell section of the store: the cell, or cell + "| "
    // + its note. The places (places.ini beside the store) come first, each as a heading that
    // cannot be chosen ("Place <name>", + "| " + its note) with its cells under it, indented;
    // then the cells of no place, in file order. Nothing is selected afterwards.
    void RefillCellList();

    // The entry at the list's selection; std::nullopt when nothing is selected.
    std::optional<QString> SelectedEntry() const;
    // The cell of the selected entry, for an action on it; std::nullopt while the screen is busy
    // (an import runs) or when no entry (or a place's heading) is selected.
    std::optional<std::string> SelectedCell() const;

    // Actions of the buttons and of the menu.
    void NextPhoto();
    void RecordPhotoNote();
    void NewCellNote();
    void EditPhoto();
    void DeletePhoto();
    void DeleteCell();
    void ImportPhotos();
    // The selected cell into a place (asked by name; a new name makes a new place), or out of
    // the place it belongs to.
    void AddCellToPlace();
    void RemoveCellFromPlace();
    // A copy of the photo on show without the cell, the notes and GPS, into a chosen folder.
    void ShareCopy();
    // Opens the selected cell's position (from the offline cell database) with the desktop's
    // map application, as a geo: URI; the menu item shows only while the position is known.
    void OpenMap();

    // Lamp: red when the photo on show carries the tag block, else grey.
    void UpdateTagLamp();

    // The store folder the import copies into; at construction the one settings.ini names
    // (or the default), the opener passes the one the program uses.
    void SetStoreDir(std::string storeDir) { m_storeDir = std::move(storeDir); }
    const std::string& StoreDir() const { return m_storeDir; }

    QMenu* BrowseMenu() const { return m_menu; }
    const std::string& BrowseCell() const { return m_browseCell; }
    const std::string& CurrentPhoto() const { return m_currentPhoto; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Faces of the buttons (FORM4_IMAGELIST1), two per button, and of the lamp (FORM4_IMAGELIST2).
    enum class ButtonFace {
        PhotoMemoPressed = 0, // PhotoMemoButton
        PhotoMemo = 1,
        CellMemoPressed = 2, // CellMemoButton
        CellMemo = 3,
        NextPressed = 4, // NextPhotoButton
        Next = 5,
        Menu = 6, // MenuButton, its raised face first
        MenuPressed = 7,
    };
    enum class LampFace { Off = 0, On = 1 };

    void OnCellChanged();
    void ResetView();
    // The selected cell's position; nullopt when nothing is selected or it is unknown.
    std::optional<CellPosition> SelectedPosition() const;
    void UpdateMapItem();
    void ShowPhoto(const std::string& path, const std::string& note);
    void OpenMenuAt(const QPoint& globalPos);

    ImageList m_buttonFaces;
    ImageList m_lampFaces;
    QComboBox* m_cells;
    PreviewBox* m_preview;
    QPlainTextEdit* m_photoNote;
    ImageButton* m_photoMemo;
    ImageButton* m_cellMemo;
    ImageButton* m_next;
    ImageButton* m_lamp;
    ImageButton* m_menuButton;
    QMenu* m_menu;
    QAction* m_openMap;
    std::unique_ptr<CellDatabase> m_cellPositions; // null without a loaded cell database
    QTimer* m_longPress;
    QPoint m_pressPos;
    bool m_busy = false;
    std::string m_storeDir;

    std::string m_browseCell;
    std::string m_currentPhoto;
    PreviewDecoder m_decoder;
};
