// The file names of the suite's programs, in one place: wherever a program is
// started, looked for by its executable, or named inside a shared-memory name,
// these are the names used.
#pragma once

inline constexpr char kLauncherProgramName[] = "vellicore-launcher";
inline constexpr char kUploaderProgramName[] = "vellicore-uploader";
inline constexpr char kDownloaderProgramName[] = "vellicore-downloader";
inline constexpr char kWorkerProgramName[] = "vellicore-process";
inline constexpr char kUpdaterProgramName[] = "updater";
// The media player a stream request waits for (the Updater starts it).
inline constexpr char kMediaPlayerProgramName[] = "vlc";
