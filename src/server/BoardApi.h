#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// What the HTTP side of mirelo-server asks of the jobs. The HTTP side owns the transport (limits, the
// guard of Host, Origin and the token, routing, files, the event stream's bytes); the board owns the jobs,
// their records and every JSON body. Every call may come from any of the HTTP server's threads at once.
//
// A job's record is one JSON object: the fields of mirelo-cli's --json line (link, id, kind, file,
// files, bytes, outcome, step, reason, desc, author, author_id, date, duration_ms, width, height,
// rendition) with `file` and `files` relative to the output folder, plus
//   "job":      the job's id, the name used in /api/jobs/{id}
//   "state":    "queued", "running", "saved", "exists", "archived", "failed" or "cancelled"
//   "progress": {"bytes": N, "total": N (-1: unknown), "bytes_per_second": N}
//   "created", "finished": ISO 8601 in UTC; "finished" is null until the job ends
//   "files":    [{"path": "a/ID.mp4", "url": "/files/a/ID.mp4", "bytes": N, "media": true}, ...]
//   "cover":    the URL of a picture of the item among its files, or null
namespace mirelo {

// An answer the HTTP side sends as it is: a status, a JSON body (UTF-8) and, with 429 or 503, the seconds
// for Retry-After.
struct BoardAnswer {
    int status = 200;
    QByteArray body; // JSON: a record, a list, or {"error": "words"}
    std::optional<int> retryAfterSeconds;
};

// The changes of the jobs as the event stream sends them, one subscriber each.
class BoardEvents {
public:
    virtual ~BoardEvents() = default;
    // The next piece of the stream in the form of Server-Sent Events ("event: job\ndata: {...}\n\n"), waiting
    // at most `wait`: empty when nothing came in that time (the HTTP side then sends a keep-alive comment);
    // no value once the board stops, which ends the stream.
    virtual std::optional<QByteArray> Next(std::chrono::milliseconds wait) = 0;
};

class BoardApi {
public:
    virtual ~BoardApi() = default;

    // POST /api/jobs with its body as it came: 202 with the record (and "jobs": [records] when the text
    // held several links), 400 {"error"}, 429 with Retry-After when the queue is full, 503 while stopping.
    virtual BoardAnswer Submit(const QByteArray& body) = 0;
    // GET /api/jobs?offset=N&limit=N: {"jobs": [records newest first], "total": N, "offset": N, "limit": N}.
    virtual BoardAnswer List(qint64 offset, qint64 limit) = 0;
    // GET /api/jobs/{id}: the record, or 404 {"error"}.
    virtual BoardAnswer Get(const QString& jobId) = 0;
    // DELETE /api/jobs/{id}: a queued or running job is cancelled (its part stays) and its record given;
    // a finished one is forgotten (its files stay): 200 {"job": id, "forgotten": true}; 404 when unknown.
    virtual BoardAnswer Delete(const QString& jobId) = 0;
    // GET /api/resolve?link=…: the item's fields and clean addresses without a download, and the Referer
    // those hosts want. Blocks its caller until the answer is there (bounded), never the board.
    virtual BoardAnswer Resolve(const QString& link) = 0;
    // Whether `relativePath` (below the output folder, '/'-separated, as a record's files give it) is a file
    // a job of this server saved or kept and that no one forgot. Only such files are served.
    virtual bool IsRecordedFile(const QString& relativePath) = 0;
    // A new subscriber to the job changes; it starts with every record as it is now.
    virtual std::unique_ptr<BoardEvents> Subscribe() = 0;
};

} // namespace mirelo
