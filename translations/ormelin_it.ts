<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>AboutForm</name>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Guida</translation>
    </message>
    <message>
        <source>back</source>
        <translation>indietro</translation>
    </message>
</context>
<context>
    <name>BrowseForm</name>
    <message>
        <source>No current image</source>
        <translation>Nessuna immagine corrente</translation>
    </message>
    <message>
        <source>No current Note</source>
        <translation>Nessuna nota corrente</translation>
    </message>
    <message>
        <source>Updated note about this image!</source>
        <translation>Nota di questa immagine aggiornata!</translation>
    </message>
    <message>
        <source>- and data in exif fields</source>
        <translation>- e dati nei campi exif</translation>
    </message>
    <message>
        <source>Input new note for this cell</source>
        <translation>Scrivi la nuova nota per questa cella</translation>
    </message>
    <message>
        <source>Updated Note on CellId </source>
        <translation>Nota aggiornata sulla cella </translation>
    </message>
    <message>
        <source>No current image !</source>
        <translation>Nessuna immagine corrente!</translation>
    </message>
    <message>
        <source>Share copy saved as </source>
        <translation>Copia da condividere salvata come </translation>
    </message>
    <message>
        <source>No share copy made: </source>
        <translation>Nessuna copia da condividere creata: </translation>
    </message>
    <message>
        <source>Browse shots</source>
        <translation>Sfoglia foto</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>Edit Photo</source>
        <translation>Modifica foto</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>Elimina foto</translation>
    </message>
    <message>
        <source>Delete Cell</source>
        <translation>Elimina cella</translation>
    </message>
    <message>
        <source>Import Ormelin Photo</source>
        <translation>Importa foto Ormelin</translation>
    </message>
    <message>
        <source>Share copy without place</source>
        <translation>Copia da condividere senza luogo</translation>
    </message>
    <message>
        <source>Open map</source>
        <translation>Apri mappa</translation>
    </message>
    <message>
        <source>Photo note</source>
        <translation>Nota della foto</translation>
    </message>
    <message>
        <source>Cells</source>
        <translation>Celle</translation>
    </message>
    <message>
        <source>not tagged</source>
        <translation>non etichettata</translation>
    </message>
    <message>
        <source>tagged</source>
        <translation>etichettata</translation>
    </message>
    <message>
        <source>Whether the photo on show carries its cell and notes</source>
        <translation>Se la foto mostrata porta con sé la sua cella e le note</translation>
    </message>
    <message>
        <source>Records the photo note</source>
        <translation>Registra la nota della foto</translation>
    </message>
    <message>
        <source>Cell note</source>
        <translation>Nota della cella</translation>
    </message>
    <message>
        <source>Types a new note for the cell</source>
        <translation>Scrive una nuova nota per la cella</translation>
    </message>
    <message>
        <source>Next photo</source>
        <translation>Foto successiva</translation>
    </message>
    <message>
        <source>Shows the next photo of the cell</source>
        <translation>Mostra la foto successiva della cella</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Opens the browse menu</source>
        <translation>Apre il menu della navigazione</translation>
    </message>
    <message>
        <source>Problem launching map</source>
        <translation>Problema nell&apos;aprire la mappa</translation>
    </message>
    <message>
        <source>Name of the place</source>
        <translation>Nome del posto</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot name a place: %2</source>
        <translation>&quot;%1&quot; non può essere il nome di un posto: %2</translation>
    </message>
    <message>
        <source>This cell belongs to no place.</source>
        <translation>Questa cella non appartiene a nessun posto.</translation>
    </message>
    <message>
        <source>Add cell to a place</source>
        <translation>Aggiungi la cella a un posto</translation>
    </message>
    <message>
        <source>Remove cell from its place</source>
        <translation>Togli la cella dal suo posto</translation>
    </message>
    <message>
        <source>Place %1</source>
        <translation>Posto %1</translation>
    </message>
</context>
<context>
    <name>CellPositions</name>
    <message>
        <source>Load cell positions</source>
        <translation>Carica posizioni delle celle</translation>
    </message>
    <message>
        <source>Cell database CSV (*.csv *.csv.gz)|*.csv;*.csv.gz;*.CSV;*.gz|All files|*</source>
        <translation>Database delle celle CSV (*.csv *.csv.gz)|*.csv;*.csv.gz;*.CSV;*.gz|Tutti i file|*</translation>
    </message>
    <message>
        <source>Loading cell positions…</source>
        <translation>Caricamento delle posizioni delle celle…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Annullamento…</translation>
    </message>
    <message>
        <source>Cell positions not loaded:
</source>
        <translation>Posizioni delle celle non caricate:
</translation>
    </message>
    <message>
        <source>
The positions loaded before are kept.</source>
        <translation>
Le posizioni caricate prima sono conservate.</translation>
    </message>
    <message>
        <source>Loaded %L1 rows: the positions of %L2 cells.
%L3 bad lines skipped.</source>
        <translation>Caricate %L1 righe: le posizioni di %L2 celle.
%L3 righe errate saltate.</translation>
    </message>
</context>
<context>
    <name>Dialogs</name>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 esiste già.
Vuoi sostituirlo?</translation>
    </message>
</context>
<context>
    <name>InputForm</name>
    <message>
        <source>Input</source>
        <translation>Inserimento</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
</context>
<context>
    <name>LearnPlaceForm</name>
    <message>
        <source>Learn this place</source>
        <translation>Impara questo posto</translation>
    </message>
    <message>
        <source>Stay here: learning the cells of &quot;%1&quot; ...</source>
        <translation>Resta qui: sto imparando le celle di &quot;%1&quot; ...</translation>
    </message>
    <message>
        <source>Time learned</source>
        <translation>Tempo di apprendimento</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>No cell stayed long enough to be learned: nothing was added to &quot;%1&quot;.</source>
        <translation>Nessuna cella è rimasta abbastanza a lungo da essere imparata: niente è stato aggiunto a &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Cells learned for &quot;%1&quot;: %2</source>
        <translation>Celle imparate per &quot;%1&quot;: %2</translation>
    </message>
</context>
<context>
    <name>MainForm</name>
    <message>
        <source>Exit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Informazioni</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Edit Photo</source>
        <translation>Modifica foto</translation>
    </message>
    <message>
        <source>Remove photo</source>
        <translation>Rimuovi foto</translation>
    </message>
    <message>
        <source>Remove Cell</source>
        <translation>Rimuovi cella</translation>
    </message>
    <message>
        <source>SlideShow</source>
        <translation>Presentazione</translation>
    </message>
    <message>
        <source>Browse shots</source>
        <translation>Sfoglia foto</translation>
    </message>
    <message>
        <source>Load cell positions</source>
        <translation>Carica posizioni delle celle</translation>
    </message>
    <message>
        <source>Export places</source>
        <translation>Esporta luoghi</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Strumenti</translation>
    </message>
    <message>
        <source>note linked to current cell</source>
        <translation>nota legata alla cella corrente</translation>
    </message>
    <message>
        <source>Cell %1</source>
        <translation>Cella %1</translation>
    </message>
    <message>
        <source>No cell yet</source>
        <translation>Ancora nessuna cella</translation>
    </message>
    <message>
        <source>Photo note</source>
        <translation>Nota della foto</translation>
    </message>
    <message>
        <source>Get the cell</source>
        <translation>Rileva la cella</translation>
    </message>
    <message>
        <source>Asks the phone for the cell it is attached to</source>
        <translation>Chiede al telefono la cella a cui è collegato</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Esci</translation>
    </message>
    <message>
        <source>Closes the program</source>
        <translation>Chiude il programma</translation>
    </message>
    <message>
        <source>Take a photo</source>
        <translation>Scatta una foto</translation>
    </message>
    <message>
        <source>Takes a photo of this cell with the camera</source>
        <translation>Scatta una foto di questa cella con la fotocamera</translation>
    </message>
    <message>
        <source>Attach a picture</source>
        <translation>Allega un&apos;immagine</translation>
    </message>
    <message>
        <source>Attaches a picture file to this cell</source>
        <translation>Allega un file d&apos;immagine a questa cella</translation>
    </message>
    <message>
        <source>Next photo</source>
        <translation>Foto successiva</translation>
    </message>
    <message>
        <source>Shows the next photo of this cell</source>
        <translation>Mostra la foto successiva di questa cella</translation>
    </message>
    <message>
        <source>Record the notes</source>
        <translation>Registra le note</translation>
    </message>
    <message>
        <source>Records the cell note and the photo note</source>
        <translation>Registra la nota della cella e la nota della foto</translation>
    </message>
    <message>
        <source>Quit (%1)</source>
        <translation>Esci (%1)</translation>
    </message>
    <message>
        <source>
The default settings are used.</source>
        <translation>
Sono usate le impostazioni predefinite.</translation>
    </message>
    <message>
        <source>Update Note about this Cell ?</source>
        <translation>Aggiornare la nota di questa cella?</translation>
    </message>
    <message>
        <source>
Nothing exported.</source>
        <translation>
Niente esportato.</translation>
    </message>
    <message>
        <source>Could not write %1: %2
Nothing exported.</source>
        <translation>Impossibile scrivere %1: %2
Niente esportato.</translation>
    </message>
    <message>
        <source>Exported %L1 %2 to %3.</source>
        <translation>Esportati %L1 %2 in %3.</translation>
    </message>
    <message>
        <source>place</source>
        <translation>luogo</translation>
    </message>
    <message>
        <source>places</source>
        <translation>luoghi</translation>
    </message>
    <message>
        <source>
%L1 %2 without a known position left out.</source>
        <translation>
%L1 %2 senza posizione nota tralasciate.</translation>
    </message>
    <message>
        <source>cell</source>
        <translation>cella</translation>
    </message>
    <message>
        <source>cells</source>
        <translation>celle</translation>
    </message>
    <message>
        <source>
No cell database is loaded.</source>
        <translation>
Nessun database delle celle è caricato.</translation>
    </message>
    <message>
        <source>No current image</source>
        <translation>Nessuna immagine corrente</translation>
    </message>
    <message>
        <source>No current Note</source>
        <translation>Nessuna nota corrente</translation>
    </message>
    <message>
        <source>- also in exif fields</source>
        <translation>- anche nei campi exif</translation>
    </message>
    <message>
        <source>Recorded note Image and about this Cell!!</source>
        <translation>Registrata la nota dell&apos;immagine e della cella!!</translation>
    </message>
    <message>
        <source>Recorded note Image!!</source>
        <translation>Registrata la nota dell&apos;immagine!!</translation>
    </message>
    <message>
        <source>Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP (*.bmp)|*.bmp</source>
        <translation>Immagine JPG (*.jpg)|*.jpg|Immagine JPEG (*.jpeg)|*.jpeg|Immagine GIF (*.gif)|*.gif|Immagine BMP (*.bmp)|*.bmp</translation>
    </message>
    <message>
        <source>No free photo name is left for this cell in %1. The photo was not recorded.</source>
        <translation>Non resta alcun nome libero per le foto di questa cella in %1. La foto non è stata registrata.</translation>
    </message>
    <message>
        <source>Could not create a photo in %1: %2</source>
        <translation>Impossibile creare una foto in %1: %2</translation>
    </message>
    <message>
        <source>Could not copy %1 to %2: %3. The picture was not recorded.</source>
        <translation>Impossibile copiare %1 in %2: %3. L&apos;immagine non è stata registrata.</translation>
    </message>
    <message>
        <source>The extension of %1 holds a line break, another control character or a blank at its end, which a photo name in the store cannot hold. The picture was not recorded.</source>
        <translation>L&apos;estensione di %1 contiene un a capo, un altro carattere di controllo o uno spazio alla fine, che il nome di una foto nell&apos;archivio non può contenere. L&apos;immagine non è stata registrata.</translation>
    </message>
    <message>
        <source>CellId not available!!</source>
        <translation>Cella non disponibile!!</translation>
    </message>
    <message>
        <source>This device does not support direct capture of the camera. Use the Blu Browse button to associate an existing file to the current CellId.</source>
        <translation>Questo dispositivo non permette lo scatto diretto dalla fotocamera. Usa il pulsante blu Sfoglia per associare un file esistente alla cella corrente.</translation>
    </message>
    <message>
        <source>Could not create the photo folder %1</source>
        <translation>Impossibile creare la cartella delle foto %1</translation>
    </message>
    <message>
        <source>Choose file</source>
        <translation>Scegli il file</translation>
    </message>
    <message>
        <source>- inserted data in exif fields</source>
        <translation>- dati inseriti nei campi exif</translation>
    </message>
    <message>
        <source>Recorded Image and Note about this Cell!!</source>
        <translation>Registrate l&apos;immagine e la nota di questa cella!!</translation>
    </message>
    <message>
        <source>Recorded Image about this Cell!!</source>
        <translation>Registrata l&apos;immagine di questa cella!!</translation>
    </message>
    <message>
        <source>No current image !</source>
        <translation>Nessuna immagine corrente!</translation>
    </message>
    <message>
        <source>Learn this place</source>
        <translation>Impara questo posto</translation>
    </message>
    <message>
        <source>Name of this place</source>
        <translation>Nome di questo posto</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot name a place: %2</source>
        <translation>&quot;%1&quot; non può essere il nome di un posto: %2</translation>
    </message>
    <message>
        <source>There is no place named &quot;%1&quot;.</source>
        <translation>Non c&apos;è nessun posto chiamato &quot;%1&quot;.</translation>
    </message>
</context>
<context>
    <name>PhotoActions</name>
    <message>
        <source>Could not delete the photo </source>
        <translation>Impossibile eliminare la foto </translation>
    </message>
    <message>
        <source>Unable delete photo
</source>
        <translation>Impossibile eliminare la foto
</translation>
    </message>
    <message>
        <source>No current image to edit</source>
        <translation>Nessuna immagine corrente da modificare</translation>
    </message>
    <message>
        <source>Problem launching file</source>
        <translation>Problema nell&apos;aprire il file</translation>
    </message>
    <message>
        <source>Are you sure ?</source>
        <translation>Sei sicuro?</translation>
    </message>
    <message>
        <source>Unable delete photo</source>
        <translation>Impossibile eliminare la foto</translation>
    </message>
    <message>
        <source>Photo deleted !</source>
        <translation>Foto eliminata!</translation>
    </message>
    <message>
        <source>No active cell. Try push CellId button</source>
        <translation>Nessuna cella attiva. Prova a premere il pulsante CellID</translation>
    </message>
    <message>
        <source>All data for this cell will be erased ? Are you sure ?</source>
        <translation>Tutti i dati di questa cella saranno cancellati. Sei sicuro?</translation>
    </message>
    <message>
        <source>Cell Section Id </source>
        <translation>Sezione della cella </translation>
    </message>
    <message>
        <source> erased</source>
        <translation> cancellata</translation>
    </message>
</context>
<context>
    <name>PreviewBox</name>
    <message>
        <source>The photo on show</source>
        <translation>La foto mostrata</translation>
    </message>
    <message>
        <source>No photo</source>
        <translation>Nessuna foto</translation>
    </message>
    <message>
        <source>Photo %1</source>
        <translation>Foto %1</translation>
    </message>
</context>
<context>
    <name>SettingsForm</name>
    <message>
        <source>Settings</source>
        <translation>Impostazioni</translation>
    </message>
    <message>
        <source>Default storing photo folder</source>
        <translation>Cartella predefinita delle foto</translation>
    </message>
    <message>
        <source>Preferred photo size</source>
        <translation>Dimensione preferita delle foto</translation>
    </message>
    <message>
        <source>width</source>
        <translation>larghezza</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Altezza</translation>
    </message>
    <message>
        <source>update</source>
        <translation>aggiorna</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Indietro</translation>
    </message>
    <message>
        <source>Choose the folder</source>
        <translation>Scegli la cartella</translation>
    </message>
    <message>
        <source>The folder name may not contain a line break. The settings were not saved.</source>
        <translation>Il nome della cartella non può contenere un a capo. Le impostazioni non sono state salvate.</translation>
    </message>
    <message>
        <source>Settings Updated!</source>
        <translation>Impostazioni aggiornate!</translation>
    </message>
    <message>
        <source>Remind me when I arrive</source>
        <translation>Avvisami quando arrivo</translation>
    </message>
    <message>
        <source>The reminders could not be turned on: %1</source>
        <translation>Non è stato possibile attivare gli avvisi: %1</translation>
    </message>
    <message>
        <source>The reminders could not be turned off: %1</source>
        <translation>Non è stato possibile disattivare gli avvisi: %1</translation>
    </message>
</context>
<context>
    <name>SlideShowForm</name>
    <message>
        <source>Slide show started - waiting for significant pre-recorded cell ...</source>
        <translation>Presentazione avviata - in attesa di una cella già registrata ...</translation>
    </message>
    <message>
        <source>Slide Show</source>
        <translation>Presentazione</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stato</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Avvia</translation>
    </message>
    <message>
        <source>Starts the slide show of the cell the phone is in</source>
        <translation>Avvia la presentazione della cella in cui si trova il telefono</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pausa</translation>
    </message>
    <message>
        <source>Pauses the slide show</source>
        <translation>Mette in pausa la presentazione</translation>
    </message>
</context>
<context>
    <name>StoreMessages</name>
    <message>
        <source>Problem with the store file %1:
%2</source>
        <translation>Problema con il file dell&apos;archivio %1:
%2</translation>
    </message>
</context>
<context>
    <name>StoreSync</name>
    <message>
        <source>Not merged: %1</source>
        <translation>Non unito: %1</translation>
    </message>
    <message>
        <source>The store could not be merged: %1</source>
        <translation>Impossibile unire l&apos;archivio: %1</translation>
    </message>
</context>
</TS>
