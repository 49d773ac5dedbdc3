// The seven settings in browser storage: texts read back as their types,
// defaults for what is absent or unreadable.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  defaultLocalSettings,
  LOCAL_SETTING_KEYS,
  parseLocalSetting,
  readLocalSettings,
  writeLocalSetting,
} from '@/store/local_settings.js';

const DEFAULTS = {
  theme_color: '',
  zoom_level: 100,
  main_list_width: 50.0,
  editor_tree_width: 20.0,
  editor_sql_height: 50.0,
  editor_font_size: 14,
  shown_welcome: false,
};

describe('local settings', () => {
  beforeEach(() => localStorage.clear());

  it('read as the defaults with nothing stored', () => {
    expect(readLocalSettings()).toEqual(DEFAULTS);
    expect(defaultLocalSettings()).toEqual(DEFAULTS);
    expect(LOCAL_SETTING_KEYS).toEqual(Object.keys(DEFAULTS));
  });

  it.each([
    ['zoom_level', '100', 100],
    ['zoom_level', '104', 104],
    ['zoom_level', ' 96 ', 96],
    ['zoom_level', '300', 200],
    ['zoom_level', '10', 50],
    ['zoom_level', '102.5', 100],
    ['zoom_level', 'abc', 100],
    ['zoom_level', '', 100],
    ['zoom_level', '1e2', 100],
    ['editor_font_size', '16', 16],
    ['editor_font_size', '16px', 14],
    ['editor_font_size', '40', 20],
    ['main_list_width', '37.5', 37.5],
    ['main_list_width', '60', 60],
    ['main_list_width', '.5e3', 50],
    ['main_list_width', '95', 90],
    ['editor_tree_width', 'NaN', 20],
    ['editor_sql_height', 'Infinity', 50],
    ['editor_sql_height', '12,5', 50],
    ['shown_welcome', 'true', true],
    ['shown_welcome', 'TRUE', false],
    ['shown_welcome', 'True', false],
    ['shown_welcome', '1', false],
    ['shown_welcome', ' true', false],
    ['theme_color', 'aqua', 'aqua'],
    ['theme_color', '', ''],
  ])('%s stored as %j reads as %j', (key, stored, value) => {
    localStorage.setItem(key, stored);
    expect(readLocalSettings()[key]).toBe(value);
    expect(parseLocalSetting(key, stored)).toBe(value);
  });

  it.each([
    ['zoom_level', 106, '106', 106],
    ['zoom_level', 260, '200', 200],
    ['shown_welcome', true, 'true', true],
    ['main_list_width', 42.25, '42.25', 42.25],
    ['theme_color', 'peachy', 'peachy', 'peachy'],
    ['theme_color', null, '', ''],
  ])('writing %s %j stores %j and answers %j', (key, value, stored, read) => {
    expect(writeLocalSetting(key, value)).toBe(read);
    expect(localStorage.getItem(key)).toBe(stored);
    expect(readLocalSettings()[key]).toBe(read);
  });

  it('knows only its seven keys', () => {
    expect(() => writeLocalSetting('zoom', 100)).toThrow(/zoom/);
    expect(() => parseLocalSetting('__proto__', 'x')).toThrow();
  });
});
