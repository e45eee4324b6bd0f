#pragma once

#include <QList>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

// Runs `work(begin, end)` over the indexes [0, count) in chunks of `chunk`, on
// the process's pool and on the calling thread together; returns when every
// chunk is done. For the per-record work of a restore (thousands of records
// sealed or read one by one): a single worker took most of a second.
//
// `work` must touch nothing shared but what its range owns, and must not
// throw (catch inside and record the failure by index). The calling thread
// takes part in the work, so this may run on a pool thread and never waits
// on a full pool.
template <typename Work> void forEachChunk(qsizetype count, Work work, qsizetype chunk = 256)
{
    if (count <= 0) return;
    if (count <= chunk) {
        work(qsizetype(0), count);
        return;
    }
    QList<qsizetype> starts;
    starts.reserve(count / chunk + 1);
    for (qsizetype at = 0; at < count; at += chunk)
        starts.append(at);
    QtConcurrent::blockingMap(starts,
                              [&work, count, chunk](qsizetype start) { work(start, std::min(start + chunk, count)); });
}
