// Which address database a run uses: where its data link (ZLVE.udl) and its
// settings (ZLVE.ini) are found, the user's choice of database written once,
// and whether the database open is our fictitious sample. The window
// program, zlve and zlve serve all decide through these functions.
#pragma once

#include <QString>
#include <QStringList>

#include "zlvSettings.h"

namespace zlv {

class Connection;

// The places looked at for the data link, first match wins:
//   1. the file the user named (--udl FILE), whether it exists or not;
//   2. the user's choice: configHome/zelvaro/ZLVE.udl;
//   3. the machine's: systemDir/ZLVE.udl (/etc/zelvaro);
//   4. beside the program: programDir/ZLVE.udl;
//   5. the sample installed with the program:
//      programDir/../../share/zelvaro/exemplo/ZLVE.udl.
// ZLVE.ini is read beside the data link found, else beside the program.
struct DataLinkPlaces {
    QString udlOption;   // --udl, empty when not given
    QString configHome;  // $XDG_CONFIG_HOME, or ~/.config
    QString systemDir;   // /etc/zelvaro
    QString programDir;
};

// The places of this process: the user's configuration folder from the
// environment (XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config) and /etc/zelvaro.
DataLinkPlaces dataLinkPlaces(const QString &udlOption, const QString &programDir);

struct DataLinkFiles {
    enum class Origin { Option, User, System, Program, Sample, None };
    QString udl;       // the data link to open (the program's own path when none exists)
    QString settings;  // the settings file to read with it
    Origin origin = Origin::None;
};

// The first place of DataLinkPlaces that holds a data link. When none does,
// origin is None and udl names the file beside the program, so that opening
// it says which file is missing.
DataLinkFiles findDataLink(const DataLinkPlaces &places);

// Where each origin is, in words, for the about window and zlve --version:
// "(escolha do usuário)", "(da máquina)", ...
QString describeOrigin(DataLinkFiles::Origin origin);

// The folder where the user's choice is written: configHome/zelvaro.
QString userDataLinkDir(const DataLinkPlaces &places);

// The data link this process opened, for the about window; set by whoever
// opened the shared connection.
const DataLinkFiles &dataLinkInUse();
void setDataLinkInUse(const DataLinkFiles &files);

// --- the user's choice -------------------------------------------------------

// Takes what the user chose (the producer's folder, a ZLVE.udl, an Access
// .mdb/.accdb or a SQLite database), checks it (the settings file beside it
// found and valid, the database opened, its tables present, the pass
// phrase fitting its CEPs) and only then writes targetDir/ZLVE.udl, naming
// the database by its absolute path, and targetDir/ZLVE.ini, a copy of the
// settings. Returns the data link written. An Access file is converted on
// the way (through Connection's Access opener, which the caller sets).
// Raises zlv::Error saying what is wrong; the files in targetDir are then
// left as they were.
QString configureDataLink(const QString &chosenPath, const QString &targetDir);

// Opens what the user names as an address database (the producer's
// folder, a ZLVE.udl, an .mdb/.accdb or a .db) with the settings file beside
// it, checked as configureDataLink checks a choice (tables present, pass
// phrase fitting), and returns those settings. An Access file is converted
// with them (the process's own settings are restored afterwards). Raises
// zlv::Error saying what is wrong.
Settings openChosenDatabase(Connection &connection, const QString &chosenPath);

// --- the sample --------------------------------------------------------------

// The version label our producer writes into the sample's log_controle.
inline constexpr const char *kSampleVersionLabel = "Exemplo — dados fictícios";

// Whether the database open on the connection is our sample: its newest
// version line carries the sample's label. Any other database, or one
// without log_controle, is not.
bool isSampleDatabase(Connection &connection);

// What each face says while the sample is open.
QString sampleNotice();                                            // the main window's line
QString sampleCommandLineWarning();                                // zlve's line on standard error
QString sampleServiceNotice();                                     // zlve serve's line in /saude
inline constexpr const char *kDataHeaderName = "X-Zelvaro-Dados";  // zlve serve's header
inline constexpr const char *kDataHeaderSample = "exemplo";        // its value on the sample

}  // namespace zlv
