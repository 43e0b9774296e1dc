# The computer SIMHOST: a nightly Agent job with one step and a schedule.

resource "agent_job" "nightly-check" {
  owner   = "sa"
  enabled = true
}

resource "agent_job_step" "nightly-check-1" {
  job        = "nightly-check"
  step_id    = 1
  step       = "check databases"
  database   = "master"
  subsystem  = "TSQL"
  command    = "DBCC CHECKDB (N'Sales') WITH NO_INFOMSGS;"
  on_success = "success"
  on_failure = "failure"
  depends_on = ["/agent/job/nightly-check"]
}

resource "agent_job_schedule" "nightly-check-schedule" {
  job        = "nightly-check"
  schedule   = "nightly at two"
  frequency  = "daily"
  start_time = "02:00:00"
  depends_on = ["/agent/job/nightly-check"]
}
