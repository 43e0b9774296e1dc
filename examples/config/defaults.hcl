# Applies to every target.

resource "configuration" "cost threshold for parallelism" {
  value = 50
}

# A SQL login whose password comes from the vault credential "app-reader",
# in the server role dbcreator and with one server permission.
login "app_reader" {
  tessaro_credential = "app-reader"
  default_database   = "master"
  check_policy       = true
  roles              = ["dbcreator"]
  permissions        = ["VIEW SERVER STATE"]
}
