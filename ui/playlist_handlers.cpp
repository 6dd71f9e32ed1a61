// The playlist's handlers: the "..." button and the commands of the playlist's popup menu. They
// change the player's entries only; the sound stream never notices. The list's selection changes
// they cause are not the user's, so the list's signals are held back while they happen.
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <stdexcept>
#include <utility>

#include "main.h"
#include "playlist_box.h"
#include "playlist_file.h"

void TForm1::ChargerClick() {
    const std::optional<QString> chosen = Dialogs().AskOpenFileName(this, AddFilter(), 1);
    if (!chosen) return;
    player_.Append({QFile::encodeName(*chosen)});  // a refusal reaches the report through Failed
}

void TForm1::SauverClick() {
    // A list the format cannot hold is refused before the user picks a name for it.
    playlist::CheckStorable(player_.Entries().entries());
    const std::optional<QString> chosen = Dialogs().AskSaveFileName(this, Filter("BddSFilter"));
    if (!chosen) return;
    playlist::SaveEntries(playlist::WithDatSuffix(*chosen), player_.Entries().entries());
}

void TForm1::EffacerClick() {
    const QSignalBlocker quiet(Bibliotheque);
    player_.Clear();
}

void TForm1::ChargeClick() {
    const std::optional<QString> chosen = Dialogs().AskOpenFileName(this, Filter("BddFilter"), 2);
    if (!chosen) return;
    // Read first: a file that cannot be read leaves the list as it was.
    playlist::LeftOutLines leftOut;
    playlist::EntryList entries = playlist::LoadEntries(*chosen, &leftOut);
    {
        const QSignalBlocker quiet(Bibliotheque);
        player_.ReplaceEntries(std::move(entries));
    }
    // The list holds every line that can be an entry; the report says which could not.
    if (leftOut.count > 0)
        throw std::runtime_error(
            playlist::LeftOutMessage(QFileInfo(*chosen).absoluteFilePath(), leftOut).toStdString());
}

void TForm1::Effacer1Click() {
    // Nothing is selected afterwards: a second "Delete" removes nothing.
    const QSignalBlocker quiet(Bibliotheque);
    player_.Remove(Bibliotheque->selectedRow());
}
