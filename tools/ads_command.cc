// zorvik-ads: the classified ads of a door directory outside a session (list, show,
// export, remove, expire, web pages); `zorvik-ads --help` and zorvik-ads(1) say more.
#include "ads/ads_command.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  return ads::RunAdsCommand(std::vector<std::string>(argv + 1, argv + argc), ZORVIK_VERSION);
}
