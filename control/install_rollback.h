// Taking an install back: after a fatal error, a confirmed stop or a break
// signal, in this run (from the creation journal); and after a crash, in the
// next run into the same destination (from the running record it left).
#pragma once

namespace mv {

// Restores the files set aside, removes what this run created (files, then
// its folders, deepest first) and its running record. Nothing when no
// install is under way.
void roll_back_install();

// Before an install into `destination`: when an unfinished install's record
// is there, says so and offers to finish taking it back (a run that asks
// nobody does so: the tree then holds what it held before that install).
// False when the user declined: the caller installs nothing.
bool recover_unfinished_install(const char* destination);

}  // namespace mv
