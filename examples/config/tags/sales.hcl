# Targets tagged sales: the Sales database, its reporting user and what the
# user may do there.

resource "database" "Sales" {
  owner          = "sa"
  recovery_model = "SIMPLE"
}

resource "database_user" "sales-app_reader" {
  database   = "Sales"
  user       = "app_reader"
  login      = "app_reader"
  depends_on = ["/database/sales", "/login/app_reader"]
}

resource "database_permission" "sales-app_reader-connect" {
  database   = "Sales"
  user       = "app_reader"
  permission = "CONNECT"
  depends_on = ["/database/sales/user/app_reader"]
}

resource "schema_permission" "sales-app_reader-dbo-select" {
  database   = "Sales"
  schema     = "dbo"
  user       = "app_reader"
  permission = "SELECT"
  depends_on = ["/database/sales/user/app_reader"]
}
