// How a run is shown: its state, duration and rows, in the formats and in
// the run history.
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import FormHistoryList from '@/components/form/FormHistoryList.vue';
import {
  elapsedTicks, formatRunDuration, formatRunRows, runState,
} from '@/components/form/task_run.js';
import { AppUtil } from '@/store/app_util.js';
import { AT, run } from './fixtures.js';

describe('run formats', () => {
  it.each([
    [1200, '1.20s'],
    [0, '0.00s'],
    [350, '0.35s'],
    [1234, '1.23s'],
    [61005, '61.01s'],
    [null, '0.00s'],
  ])('a duration of %j ms reads %s', (ms, text) => {
    expect(formatRunDuration(ms)).toBe(text);
  });

  it.each([
    [42, '42 rows'],
    [0, '0 rows'],
    [1, '1 rows'],
  ])('%j rows read "%s"', (rows, text) => {
    expect(formatRunRows(rows)).toBe(text);
  });

  it.each([
    [{ status: 'started', result: '' }, true, 'running'],
    [{ status: 'started', result: '' }, false, null],
    [{ status: 'started', result: 'running' }, false, 'running'],
    [{ status: 'stopped', result: 'success' }, true, 'success'],
    [{ status: 'stopped', result: 'failure' }, false, 'failure'],
    [{ status: 'stopped', result: '' }, true, null],
  ])('%j (by status: %s) is %s', (record, byStatus, state) => {
    expect(runState(record, { byStatus })).toBe(state);
  });

  it('the ticker counts to the nearest 100 ms and never below 0', () => {
    expect([0, 49, 50, 149, 151, 350].map((t) => elapsedTicks(1000, 1000 + t))).toEqual([0, 0, 100, 100, 200, 400]);
    expect(elapsedTicks(1000, 990)).toBe(0);
  });
});

describe('FormHistoryList', () => {
  const HOSTILE = '<b>no such table</b> orders';
  const items = [
    run('r3', { status: 'started', result: '', duration: 300, rows: 0 }),
    run('r2', { rows: 42, duration: 1200 }),
    run('r1', { result: 'failure', error: HOSTILE, rows: 0 }),
  ];

  it('shows a running, a successful and a failed run each by its look', () => {
    const rows = mount(FormHistoryList, { props: { items } }).findAll('.form-history-list-item');
    const [running, success, failure] = rows;
    expect(running.classes()).toContain('is-running');
    expect(running.find('.ui-spinner').exists()).toBe(true);
    expect(running.find('.form-history-list-time').text()).toBe(AppUtil.formatTime(AT));
    expect(running.find('.form-history-list-duration').text()).toBe('0.30s');
    expect(running.find('.form-history-list-rows').exists()).toBe(false);

    expect(success.find('[role="img"]').attributes('aria-label')).toBe('Success');
    expect(success.find('.form-history-list-time').attributes('title')).toBe(AppUtil.formatDateTime(AT));
    expect(success.find('.form-history-list-rows').text()).toBe('42 rows');
    expect(success.find('.form-history-list-duration').text()).toBe('1.20s');

    // A failure shows its mark and its error only, as text.
    expect(failure.find('[role="img"]').attributes('aria-label')).toBe('Failure');
    expect(failure.find('.form-history-list-error').text()).toBe(HOSTILE);
    expect(failure.find('.form-history-list-error').classes()).toContain('ui-selectable');
    expect(failure.find('b').exists()).toBe(false);
    expect(failure.find('.form-history-list-time').exists()).toBe(false);
  });
});
