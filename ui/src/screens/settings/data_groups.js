// The groups of the user's data that can be removed, in the order offered.
// The name is what clear_data receives; the back end clears the chosen
// groups in a fixed order of its own.
export const DATA_GROUPS = Object.freeze([
  { name: 'user_settings', label: 'User interface settings', description: 'All your UI settings will be removed' },
  { name: 'connections', label: 'Connections', description: 'All connections and credentials will be removed' },
  { name: 'tasks', label: 'Tasks', description: 'All configured tasks and run history will be removed' },
  { name: 'events', label: 'Log entries', description: 'All log entries will be removed' },
]);
