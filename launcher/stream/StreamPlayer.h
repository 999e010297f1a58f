// The player's connection as a stream's session manager sees it. The manager runs on
// the stream client's threads, often inside that client's locks, so it never calls
// into the web server itself: both operations only ask for something to be done
// later on the web server's side, and they may be asked for after the connection
// has gone.
#pragma once

class IStreamPlayer {
 public:
  virtual ~IStreamPlayer() = default;
  // Bytes of the block due next have arrived while the writer was idle.
  virtual void WakeWriter() = 0;
  // The stream cannot go on: end the player's connection.
  virtual void ClosePlayer() = 0;
};
