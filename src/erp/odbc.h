#pragma once
// The ODBC layer: connections to SQL Server, statements, their parameters, results and errors.
#include "erp/odbc_connection.h"
#include "erp/odbc_connection_string.h"
#include "erp/odbc_error.h"
#include "erp/odbc_param.h"
#include "erp/odbc_statement.h"
