#pragma once
// The records that cross module and process boundaries: the state file,
// command arguments and replies, events and service bodies, one header per
// room that owns them. Member initializers are the defaults of defaulted
// fields. Include the room's own header where one room's records are enough.

#include "model/install_records.hpp"
#include "model/maintenance_records.hpp"
#include "model/obs_records.hpp"
#include "model/state_records.hpp"
#include "model/support_records.hpp"
#include "model/update_records.hpp"
