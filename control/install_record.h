// The record of an install, kept in the destination (docs/install-record.md).
// While the install runs, the running record gets one line for each change
// as it is made (what a stop or a crash must take back); when it is
// finished, the record of what it left (files with size and CRC, folders,
// shortcuts, saved destinations, registry values, the uninstaller) replaces
// the running one in one rename, merged with what an earlier install into
// the same folder left there.
#pragma once
#include <cstdint>

namespace mv {

// Opens the running record in the current folder (the destination, whose
// full name is given) and listens to the creation journal. An install
// without a running record (a folder that refuses it) is still taken back
// on a stop, from the journal; only a crash then leaves its files.
void begin_install_record(const char* destination);
// What the journal does not hear of.
void record_saved_destination(const char* value_name, const char* data);
void record_registry_value(const char* root, const char* key, const char* value);
void record_uninstaller(const char* name);
// The full name of the destination of the install under way (empty when
// none is recorded).
const char* install_record_destination();
// The install is finished: the final record is written (new file, then
// rename), the running record goes, and the files set aside are deleted.
void finish_install_record(const char* title);
// The install was taken back (or never began): the running record goes.
void drop_install_record();

}  // namespace mv
