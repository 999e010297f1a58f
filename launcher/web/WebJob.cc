/*
 * Copies one request into a pool job and returns jobs to the pool; the length checks keep room for
 * the NUL that ends each buffer, and a null job covers an empty pool.
 */
#include "launcher/web/WebJob.h"

#include <cstring>

#include "foundation/EventHandler.h"

_WEB_JOB* _WEB_JOB::Make(const char* data, size_t length, const char* path, size_t pathLength, int sessionKind,
                         int requestKind, uint32_t serial) {
  if (length > kMaxDataLength || pathLength > kMaxPathLength) return nullptr;
  auto* job = new _WEB_JOB;
  if (!job) return nullptr;
  if (length) std::memcpy(job->data, data, length);
  job->data[length] = '\0';
  if (pathLength) std::memcpy(job->path, path, pathLength);
  job->path[pathLength] = '\0';
  job->length = static_cast<int>(length);
  job->sessionKind = sessionKind;
  job->requestKind = requestKind;
  job->serial = serial;
  job->refused = 0;
  job->handOff = 0;
  return job;
}

void ReleaseWebJob(int type, intptr_t job) {
  // Only request and receive messages carry a job in their second argument; any other type leaves
  // it alone.
  if ((type & (NET_EVENT_REQUEST | NET_EVENT_RECV)) && job) delete reinterpret_cast<_WEB_JOB*>(job);
}
