// Runs requests against the simulator with tedious, an independent TDS
// client. Reads one JSON job from standard input:
//   {"port": N, "user": "...", "password": "...", "database": "...", "encrypt": false, "packetSize": 4096,
//    "steps": [{"sql": "...", "params": [{"name": "p1", "type": "NVarChar", "value": "x"}]}]}
// and writes one JSON line for the connection and one per step:
//   {"ok": true, "rows": [[...]], "columns": [...]} or {"ok": false, "number": N, "message": "..."}
'use strict';

const { Connection, Request, TYPES } = require('tedious');

function readStdin() {
  return new Promise((resolve) => {
    let data = '';
    process.stdin.setEncoding('utf8');
    process.stdin.on('data', (c) => (data += c));
    process.stdin.on('end', () => resolve(data));
  });
}

function failure(err) {
  // Login failures carry the server's last message; keep every one.
  const errors = (err && err.errors) || [];
  return {
    ok: false,
    number: err && err.number,
    message: err ? String(err.message) : 'unknown',
    all: errors.map((e) => ({ number: e.number, message: String(e.message) })),
  };
}

function runStep(conn, step) {
  return new Promise((resolve) => {
    const rows = [];
    let columns = [];
    const req = new Request(step.sql, (err) => {
      if (err) resolve(failure(err));
      else resolve({ ok: true, columns, rows });
    });
    req.on('columnMetadata', (cols) => {
      columns = cols.map((c) => c.colName);
    });
    req.on('row', (cols) => {
      rows.push(cols.map((c) => (c.value instanceof Date ? c.value.toISOString() : c.value)));
    });
    for (const p of step.params || []) req.addParameter(p.name, TYPES[p.type], p.value);
    if ((step.params || []).length > 0 || step.rpc) conn.execSql(req);
    else conn.execSqlBatch(req);
  });
}

async function main() {
  const job = JSON.parse(await readStdin());
  const conn = new Connection({
    server: '127.0.0.1',
    authentication: { type: 'default', options: { userName: job.user, password: job.password } },
    options: {
      port: job.port,
      database: job.database || undefined,
      encrypt: !!job.encrypt,
      trustServerCertificate: true,
      packetSize: job.packetSize || undefined,
      connectTimeout: 10000,
      requestTimeout: 10000,
    },
  });
  conn.on('error', () => {});
  const connected = await new Promise((resolve) => {
    conn.on('connect', (err) => resolve(err ? failure(err) : { ok: true }));
    conn.connect();
  });
  process.stdout.write(JSON.stringify(connected) + '\n');
  if (connected.ok) {
    for (const step of job.steps || []) {
      process.stdout.write(JSON.stringify(await runStep(conn, step)) + '\n');
    }
    conn.close();
  }
}

main().catch((e) => {
  process.stdout.write(JSON.stringify({ ok: false, message: String(e) }) + '\n');
  process.exitCode = 1;
});
