#pragma once

#include "session/netlink.h"

class TMainForm;

// The window's network port: the link over the window's status board, with the window as its
// host (the port list's tooltip, the descriptor and workers, the boxes). A child of the window.
NetPortLink* MakeWindowNetLink(TMainForm& form);
