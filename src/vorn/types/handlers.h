#pragma once
// The resource handlers: one per resource type, each bringing one resource
// to its desired state (or, in test mode, reporting how it differs). The
// registry (vorn/types/registry.h) chooses among them by type; each type's
// reading, reader and handler are declared in its own header under
// vorn/types/, all of which this one gathers.
//
// Every handler takes its resource's reading (the values it sends and
// compares, read once before anything is sent) and the target, never the
// resource block: it reads the actual object and makes each change through
// a HandlerRun (vorn/handler_contract.h). It never writes Messages or
// LogMessage, never changes the context and never closes the handle.

#include "vorn/types/agent.h"
#include "vorn/types/agent_alert.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/agent_job_schedule.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/agent_operator.h"
#include "vorn/types/configuration.h"
#include "vorn/types/database.h"
#include "vorn/types/linked_login.h"
#include "vorn/types/linked_server.h"
#include "vorn/types/login.h"
#include "vorn/types/permissions.h"
#include "vorn/types/principals.h"
#include "vorn/types/query_store.h"
#include "vorn/types/role_members.h"
#include "vorn/types/sql_script.h"
