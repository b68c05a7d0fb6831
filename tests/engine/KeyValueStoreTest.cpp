#include "engine/KeyValueStore.h"
