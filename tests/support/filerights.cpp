/*
 * Clears CAP_DAC_OVERRIDE from the process's effective capabilities, keeping the others as capget
 * reported them; if capget fails, nothing changes.
 */
#include "support/filerights.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

void dropFileOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
  ::syscall(SYS_capset, &header, data);
}
