// The numbers of the module's messages in the string table
// (resources/strings.rc), defined once for every layer that names a text:
// the extraction layer reports by these ids, the flow turns them into
// (translated) texts, the dialogs take their own captions by them.
#pragma once

namespace mv {

enum MessageId : int {
    kMsgSelectFolder = 100,
    kMsgExtracting = 101,
    kMsgSkipping = 102,
    kMsgUnexpectedEnd = 103,
    kMsgHeaderCorrupt = 104,
    kMsgNoMemory = 107,
    kMsgUnknownMethod = 108,
    kMsgOpenFailed = 109,
    kMsgCreateFailed = 110,
    kMsgFolderFailed = 111,
    kMsgEncryptedCrc = 112,
    kMsgCrcFailed = 113,
    kMsgPackedCrc = 114,
    kMsgWrongPassword = 115,
    kMsgWriteFailed = 116,
    kMsgReadFailed = 117,
    kMsgCloseFailed = 118,
    kMsgVolumeAbsent = 119,
    kMsgUnknownFormat = 120,
    kMsgExtractingFrom = 121,
    kMsgNextVolume = 123,
    kMsgArchiveHeaderCorrupt = 124,
    kMsgClose = 125,
    kMsgError = 126,
    kMsgErrorsSummary = 127,
    kMsgBytes = 128,
    kMsgModifiedOn = 129,
    kMsgFolderNotAccessible = 130,
    kMsgCreateSummary = 131,
    kMsgCorruptSummary = 132,
    kMsgAllFiles = 133,
    kMsgExistingIsLink = 134,  // a note before the replace prompt
    kMsgNameRepaired = 165,    // the name asked for, the repaired name made instead
    kMsgStartText = 150,  // 150..155: the default start text
    // Texts only the Linux module has: a failure with the system's reason
    // (a second "%s"), and the links it refuses to make.
    kMsgCreateFailedBecause = 160,
    kMsgFolderFailedBecause = 161,
    kMsgLinksOutside = 164,  // the count of links made that point outside the destination
    kMsgThroughLink = 163,
    kMsgDeviceName = 250,  // a reserved device name of Windows, never made
    // The installer signature.
    kMsgSignatureMissing = 270,
    kMsgSignatureUntrusted = 271,
    kMsgSignatureMismatch = 272,
    kMsgSignatureUnreadable = 273,
    kMsgVerifyKeyBad = 274,
    kMsgSignatureNone = 275,
    kMsgSignatureState = 276,
    kMsgSignatureDamaged = 277,
    // The Linux module's own checks and rules (texts in its table only).
    kMsgArchiveCutShort = 200,     // checked before writing: nothing installed
    kMsgArchiveUnreadable = 201,
    kMsgNotEnoughSpace = 202,
    kMsgSetupNotStarted = 203,
    kMsgWrongPasswordStop = 204,
    kMsgLicenseDeclined = 205,
    kMsgKeptUnattended = 206,      // -s: an existing file kept without a question
    kMsgEveryFileKept = 207,
    kMsgNoActionsAfterErrors = 208,
    kMsgFolderNotAccessibleBecause = 209,
    // The installer's own ends of a run: a silent run without the password,
    // the question before a stop, and the line saying where the files went.
    kMsgPasswordNotGiven = 230,
    kMsgStopQuestion = 231,
    kMsgStopCaption = 232,
    kMsgInstalledIn = 233,
    // Undoing installs: an unfinished install found, the uninstaller.
    kMsgUnfinishedInstall = 300,
    kMsgUnfinishedCaption = 301,
    kMsgUnfinishedUndone = 302,
    kMsgUninstallQuestion = 303,
    kMsgUninstallCaption = 304,
    kMsgUninstallRemoved = 305,
    kMsgUninstallKept = 306,
    kMsgUninstallWouldRemove = 307,
    kMsgUninstallNoRecord = 308,
    kMsgUninstallDone = 309,
    kMsgUninstallUsage = 310,
    kMsgUninstallWhat = 312,
    kMsgUninstallRules = 313,
    kMsgUninstallOptions = 314,
    kMsgUninstallBadOption = 311,
    kMsgSubBlockHeader = 1135,
    kMsgSubBlockMethod = 1136,
    kMsgSubBlockCrc = 1137,
    kMsgSeekError = 516,  // has no text: a failed seek shows nothing
};

}  // namespace mv
