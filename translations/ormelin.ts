<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>AboutForm</name>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BrowseForm</name>
    <message>
        <source>No current image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated note about this image!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- and data in exif fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Input new note for this cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updated Note on CellId </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current image !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share copy saved as </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No share copy made: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse shots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete Cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Import Ormelin Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Share copy without place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cells</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not tagged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tagged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Whether the photo on show carries its cell and notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Records the photo note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Types a new note for the cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the next photo of the cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens the browse menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problem launching map</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of the place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot name a place: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This cell belongs to no place.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add cell to a place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove cell from its place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Place %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CellPositions</name>
    <message>
        <source>Load cell positions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell database CSV (*.csv *.csv.gz)|*.csv;*.csv.gz;*.CSV;*.gz|All files|*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading cell positions…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell positions not loaded:
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
The positions loaded before are kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loaded %L1 rows: the positions of %L2 cells.
%L3 bad lines skipped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>InputForm</name>
    <message>
        <source>Input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LearnPlaceForm</name>
    <message>
        <source>Learn this place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stay here: learning the cells of &quot;%1&quot; ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time learned</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No cell stayed long enough to be learned: nothing was added to &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cells learned for &quot;%1&quot;: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove Cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SlideShow</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Browse shots</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load cell positions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export places</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Menu</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>note linked to current cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No cell yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get the cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Asks the phone for the cell it is attached to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Closes the program</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take a photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Takes a photo of this cell with the camera</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attach a picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Attaches a picture file to this cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Shows the next photo of this cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record the notes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Records the cell note and the photo note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
The default settings are used.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Note about this Cell ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Nothing exported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not write %1: %2
Nothing exported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exported %L1 %2 to %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>places</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
%L1 %2 without a known position left out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cell</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cells</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
No cell database is loaded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current Note</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- also in exif fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded note Image and about this Cell!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded note Image!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP (*.bmp)|*.bmp</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No free photo name is left for this cell in %1. The photo was not recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create a photo in %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not copy %1 to %2: %3. The picture was not recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The extension of %1 holds a line break, another control character or a blank at its end, which a photo name in the store cannot hold. The picture was not recorded.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CellId not available!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This device does not support direct capture of the camera. Use the Blu Browse button to associate an existing file to the current CellId.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create the photo folder %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>- inserted data in exif fields</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded Image and Note about this Cell!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recorded Image about this Cell!!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current image !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Learn this place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name of this place</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot name a place: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no place named &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PhotoActions</name>
    <message>
        <source>Could not delete the photo </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable delete photo
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No current image to edit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Problem launching file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unable delete photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo deleted !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No active cell. Try push CellId button</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All data for this cell will be erased ? Are you sure ?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cell Section Id </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> erased</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreviewBox</name>
    <message>
        <source>The photo on show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Photo %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsForm</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default storing photo folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preferred photo size</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>width</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Height</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder name may not contain a line break. The settings were not saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings Updated!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remind me when I arrive</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reminders could not be turned on: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The reminders could not be turned off: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SlideShowForm</name>
    <message>
        <source>Slide show started - waiting for significant pre-recorded cell ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Slide Show</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starts the slide show of the cell the phone is in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pause</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Pauses the slide show</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StoreMessages</name>
    <message>
        <source>Problem with the store file %1:
%2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StoreSync</name>
    <message>
        <source>Not merged: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The store could not be merged: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
