/*
 * Bundles the addresses of two doorkit writers; nothing is written here.
 */
#include "ads/host_sink.h"

#include "doorkit/console.h"
#include "doorkit/local_screen.h"

namespace ads {

hostbbs::HostSink DoorHostSink() {
  return hostbbs::HostSink{&doorkit::SysopLine, &doorkit::LocalWrite};
}

}  // namespace ads
