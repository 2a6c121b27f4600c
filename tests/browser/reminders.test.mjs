// Reminders while the page runs: one notification at the reminder's time (the page's clock moved
// on), Snooze and Done from it landing in data.json, a reminder missed while no page was open
// shown once, and the form's and quick add's reminders.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BASE_URL, entry, screenshotPath, uuid } from './harness.mjs';
import { NOW, PHONE, loaded, openApp, openNewForm, save, stored, until, useBrowser } from './pages.mjs';

useBrowser();

const at = (ms) => new Date(NOW.getTime() + ms);
const MINUTE = 60000;

const CALL = entry({
  id: uuid(1),
  title: 'Call the bank',
  event_date: at(MINUTE).toISOString(), // 10:01 in Berlin
  details: { done: false, done_at: null, remind: ['PT0M'] },
});
const TALK = entry({
  id: uuid(2),
  template_type: 'event',
  title: 'Talk',
  event_date: at(3 * 60 * MINUTE).toISOString(), // 13:00
  details: { place: '', remind: ['PT1H'] },
});

// Every notification the page shows, through the service worker or the Notification constructor,
// recorded in the page as it is made.
async function recordNotifications(page) {
  await page.evaluate(() => {
    window.shownNotifications = [];
    const record = (title, options) => window.shownNotifications.push({ title, body: options?.body, tag: options?.tag, actions: (options?.actions ?? []).map((a) => a.title) });
    const show = ServiceWorkerRegistration.prototype.showNotification;
    ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
      record(title, options);
      return show.call(this, title, options);
    };
    const Original = window.Notification;
    window.Notification = class extends Original {
      constructor(title, options) {
        super(title, options);
        record(title, options);
      }
    };
  });
}
const shown = (page) => page.evaluate(() => window.shownNotifications);

describe('reminders', () => {
  test('a reminder due a minute ahead is one notification; Snooze moves it, in data.json, and it comes again', async (t) => {
    const { page, dir, context } = await openApp(t, { entries: [CALL, TALK] });
    await context.grantPermissions(['notifications'], { origin: BASE_URL });
    // The service worker shows the notifications, with their buttons.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const worker = context.serviceWorkers()[0] ?? (await context.waitForEvent('serviceworker'));
    await recordNotifications(page);
    const message = page.locator('.message-reminder');
    // Not yet: the reminder is a minute ahead.
    await page.waitForTimeout(1200);
    assert.deepEqual(await shown(page), []);

    await page.clock.setFixedTime(at(MINUTE + 5000));
    await until(async () => assert.equal((await shown(page)).length, 1));
    const key = `${uuid(1)} 2030-01-16T09:01:00.000Z`;
    assert.deepEqual(await shown(page), [{ title: 'Call the bank', body: 'Due at 10:01 AM', tag: key, actions: ['Done', 'Snooze 10 min'] }]);
    const held = await worker.evaluate(async () => (await self.registration.getNotifications()).map((n) => [n.title, n.data.id, n.actions.map((a) => a.action)]));
    assert.deepEqual(held, [['Call the bank', uuid(1), ['done', 'snooze']]]);
    await until(async () => assert.equal(await message.locator('p').textContent(), 'Call the bank: Due at 10:01 AM'));
    await page.screenshot({ path: screenshotPath('reminder') });
    // Shown once: the next looks at the clock find nothing new.
    await page.waitForTimeout(1500);
    assert.equal((await shown(page)).length, 1);

    await message.getByRole('button', { name: 'Snooze Call the bank 10 min' }).click();
    await until(() =>
      assert.deepEqual(stored(dir, uuid(1)).details.snooze, { at: at(11 * MINUTE + 5000).toISOString(), occurrence: at(MINUTE).toISOString() }),
    );
    await page.clock.setFixedTime(at(11 * MINUTE + 6000));
    await until(async () => assert.equal((await shown(page)).length, 2));
    assert.equal((await shown(page))[1].body, 'Snoozed: was due at 10:01 AM');

    // The notification itself pressed (what the service worker does with it): the entry opens.
    await worker.evaluate((message) => pressReminder(message), { type: 'reminder', action: '', id: uuid(1), key, occurrence: at(MINUTE).getTime() });
    const form = page.getByRole('dialog', { name: 'Edit task' });
    await until(async () => assert.equal(await form.getByLabel('Title').inputValue(), 'Call the bank'));
    await form.getByRole('button', { name: 'Cancel' }).click();

    await message.getByRole('button', { name: 'Done: Call the bank' }).click();
    await until(() => assert.equal(stored(dir, uuid(1)).details.done, true));
    // The event's reminder, an hour before it, at noon: once.
    await page.clock.setFixedTime(at(2 * 60 * MINUTE + 1000));
    await until(async () => assert.equal((await shown(page)).length, 3));
    assert.deepEqual((await shown(page)).slice(2).map((n) => [n.title, n.body]), [['Talk', 'Starts at 1:00 PM']]);
  });

  test('a reminder whose time passed while no page was open is shown once, as missed', async (t) => {
    const { page, context } = await openApp(t, { entries: [CALL] });
    await page.close(); // the page looked at 10:00 and went
    const later = async (time) => {
      const tab = await context.newPage();
      await tab.clock.setFixedTime(time);
      await tab.goto(BASE_URL);
      await loaded(tab);
      return tab;
    };
    const tab = await later(at(90 * MINUTE));
    const message = tab.locator('.message-reminder p');
    await until(async () => assert.equal(await message.textContent(), 'Call the bank: Missed: Due at 10:01 AM'));
    await tab.close();
    const again = await later(at(91 * MINUTE));
    await again.waitForTimeout(1500);
    assert.equal(await again.locator('.message-reminder').count(), 0);
  });

  test('the form sets reminders, quick add reads "remind 15m", and notifications are asked for only from the button', async (t) => {
    const { context, dir } = await openApp(t, { entries: [] });
    await context.addInitScript(() => {
      window.permissionAsked = 0;
      Notification.requestPermission = async () => {
        window.permissionAsked++;
        return 'denied';
      };
    });
    // A tab opened after the script is in place.
    const page = await context.newPage();
    await page.clock.setFixedTime(NOW);
    await page.goto(BASE_URL);
    await loaded(page);
    const dialog = await openNewForm(page, 'Task');
    await dialog.getByLabel('Title').fill('Dentist');
    await dialog.getByLabel('Due').fill('2030-01-18');
    await dialog.getByLabel('Time', { exact: true }).fill('15:00');
    await dialog.getByLabel('15 min before').check();
    await dialog.getByLabel('Other reminders').fill('2 hours, 1 day after');
    assert.equal(await dialog.locator('#f-remind-hint').textContent(), 'Before the time; for a whole day, from 9:00 AM.');
    assert.equal(await page.evaluate(() => window.permissionAsked), 0);
    await dialog.getByRole('button', { name: 'Turn on notifications' }).click();
    assert.equal(await page.evaluate(() => window.permissionAsked), 1);
    await page.screenshot({ path: screenshotPath('form-reminders') });
    await save(dialog);
    await until(async () => {
      const list = JSON.parse(await (await fetch(`${BASE_URL}api/entries`)).text());
      assert.deepEqual(list[0].details.remind, ['PT15M', 'PT2H', '-P1D']);
    });
    // The form shows them again: the choice ticked, the others in words.
    const list = JSON.parse(await (await fetch(`${BASE_URL}api/entries`)).text());
    await page.locator(`li[data-id="${list[0].id}"] [data-action="edit"]`).click();
    const edit = page.getByRole('dialog', { name: 'Edit task' });
    assert.equal(await edit.getByLabel('15 min before').isChecked(), true);
    assert.equal(await edit.getByLabel('At the time').isChecked(), false);
    assert.equal(await edit.getByLabel('Other reminders').inputValue(), '2 hours before, 1 day after');
    await edit.getByLabel('15 min before').uncheck();
    await save(edit);
    await until(() => assert.deepEqual(stored(dir, list[0].id).details.remind, ['PT2H', '-P1D']));

    await page.getByLabel('Quick add').fill('Flight sat 7am remind 1 day remind 2h');
    await until(async () => assert.match(await page.locator('#quick-add-preview').textContent(), /remind 1 day before, 2 hours before/));
    await page.getByLabel('Quick add').press('Enter');
    await until(async () => {
      const flight = JSON.parse(await (await fetch(`${BASE_URL}api/entries`)).text()).find((e) => e.title === 'Flight');
      assert.deepEqual(flight.details.remind, ['P1D', 'PT2H']);
    });
    assert.equal(await page.evaluate(() => window.permissionAsked), 1);
  });

  test('on a phone, Export, Export calendar and Import stand in a menu of the header', async (t) => {
    const { page } = await openApp(t, { entries: [CALL], viewport: PHONE, phone: true });
    const more = page.getByRole('button', { name: 'Export and import' });
    const importButton = page.getByRole('button', { name: 'Import', exact: true });
    assert.equal(await importButton.isVisible(), false);
    await more.click();
    assert.equal(await more.getAttribute('aria-expanded'), 'true');
    await page.screenshot({ path: screenshotPath('phone-file-menu') });
    await importButton.click();
    await page.getByRole('dialog', { name: 'Import' }).waitFor();
    assert.equal(await more.getAttribute('aria-expanded'), 'false');
  });
});
