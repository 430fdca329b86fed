#!/usr/bin/python3
"""Another program that holds an image database's index locked, as a tool that opens it in
SQLite's exclusive locking mode does: nobody else reads it until the stop file appears. It makes
the ready file once it holds the lock.

    index_holder.py <index> <ready file> <stop file>
"""
import os
import sqlite3
import sys
import time

index, ready, stop = sys.argv[1], sys.argv[2], sys.argv[3]
connection = sqlite3.connect(index, isolation_level=None)
connection.execute("PRAGMA locking_mode=EXCLUSIVE")
connection.execute("BEGIN EXCLUSIVE")
connection.execute("SELECT count(*) FROM sqlite_master").fetchall()
open(ready, "w").close()
while not os.path.exists(stop):
    time.sleep(0.01)
connection.execute("ROLLBACK")
connection.close()
