// What a backup file holds, read before anything is sent: its counts and when it was made,
// or why it is no backup this app can restore.
export class BackupFileError extends Error {
  constructor(reason) {
    super(reason);
    this.reason = reason; // "json", "format" or "version"
  }
}

export function summarizeBackup(text) {
  let document;
  try {
    document = JSON.parse(text);
  } catch {
    throw new BackupFileError('json');
  }
  if (document === null || typeof document !== 'object' || document.format !== 'velumo-backup') throw new BackupFileError('format');
  if (document.version !== 1) throw new BackupFileError('version');
  const count = (list) => (Array.isArray(list) ? list.length : 0);
  return {
    fuels: count(document.fuels),
    vehicles: count(document.vehicles),
    entries: count(document.logs),
    // Files written by the app before the server made backups name their time exported_at.
    createdAt: typeof document.created_at === 'string' ? document.created_at : typeof document.exported_at === 'string' ? document.exported_at : '',
  };
}
