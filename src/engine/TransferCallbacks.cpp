#include "TransferCallbacks.h"
