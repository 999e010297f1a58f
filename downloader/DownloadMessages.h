// The window messages and timers of the download dialog. The worker threads of the
// client (web-API controller, filtering queue, checker, monitors) reach the dialog
// only by these messages, sent so that each waits until the dialog has handled it.
#pragma once

#include <cstdint>

#include "foundation/WorkerProtocol.h"
#include "foundation/filter/FilteringQueue.h"  // WM_FILTER_RESULT
#include "foundation/webapi/WebJobs.h"        // WM_LOGIN_RESULT, WM_DOWNLOAD_LIST_RESULT, WM_DOWNLOAD_INFO_RESULT

inline constexpr uint32_t WM_DOWN_JOB_ADDED = 3027;        // wParam item
inline constexpr uint32_t WM_DOWN_FILTER_BLOCKED = 3050;   // wParam item
inline constexpr uint32_t WM_TRANSFER_PROGRESS = 3069;     // wParam _WORKER_STATUS*, lParam item
inline constexpr uint32_t WM_START_NEXT_DOWNLOAD = 3124;   // wParam 1 when more than one job runs
inline constexpr uint32_t WM_DOWNLOAD_COMPLETE = 3125;     // wParam _WORKER_STATUS*, lParam item
inline constexpr uint32_t WM_DOWNLOAD_FAILED = 3127;       // wParam item or 0, lParam char16_t text or 0
inline constexpr uint32_t WM_DOWNLOAD_STOPPED = kMessageDownloadStopped;  // wParam status or 0, lParam item
inline constexpr uint32_t WM_DOWNLOAD_ALREADY_DONE = 3133;  // lParam item
inline constexpr uint32_t WM_QUIT_WITH_NOTICE = kMessageQuitWithNotice;  // wParam char16_t text, lParam 1: owned

// Private to the client. A worker for the job wParam (its key) could not be given
// the job: it did not start, ended or kept silent before its hello, or the job's
// record could not be built. Posted by the download manager.
inline constexpr uint32_t WM_WORKER_LOST = 3134;
// Sent by the filtering queue's thread: show the blocking notice of the filter's
// result wParam on the dialog's thread (where every widget lives) and answer after it.
inline constexpr uint32_t WM_SHOW_FILTER_NOTICE = 3135;

// Dialog timers.
inline constexpr int TIMER_POLL_REQUEST_FILE = 1026;
inline constexpr int TIMER_ENABLE_STOP = 1027;
inline constexpr int TIMER_ENABLE_BUTTONS = 1028;
inline constexpr int TIMER_EXIT = 1031;
// The download manager's watch over workers that are starting or quitting.
inline constexpr int TIMER_WATCH_WORKERS = 1032;
